/*
 * Tests jsonDepth, which finds the deepest nesting of arrays and objects in a text. It ignores
 * brackets inside strings, respects escaped quotes and stops counting at one past the limit.
 */
#include "core/JsonDepth.h"

#include <gtest/gtest.h>

#include <string>

TEST(JsonDepthTest, CountsArraysAndObjectsOutsideStrings) {
    const struct {
        const char* what;
        std::string text;
        int depth;
    } cases[] = {
        {"no nesting", "1", 0},
        {"an object", R"({"a": 1})", 1},
        {"arrays in an object", R"({"a": [[1], [2, [3]]]})", 4},
        {"brackets inside strings", R"({"a": "[[{{", "b": ["]]}"]})", 2},
        {"an escaped quote keeps the string open", R"({"a": "\"[[[", "b": 1})", 1},
        {"siblings do not add up", "[[],[],[[]]]", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(jsonDepth(c.text, kMaxJsonDepth), c.depth);
    }
}

TEST(JsonDepthTest, StopsCountingOnePastTheLimit) {
    // However long the run of open brackets, the depth stops at kMaxJsonDepth + 1. A text nested
    // exactly to the limit reports the limit itself.
    EXPECT_EQ(jsonDepth(std::string(100000, '['), kMaxJsonDepth), kMaxJsonDepth + 1);
    EXPECT_EQ(jsonDepth(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), kMaxJsonDepth),
              kMaxJsonDepth);
}

/*
 * Checks that answerReply writes, byte for byte, the reply the older property-tree path wrote for
 * an outside answer, and that appendJsonAnswer refuses texts nested too deep. A seeded Documents
 * generator makes random texts, and treeReply builds the expected reply for each. treeReply runs
 * the nesting guard, reads the text, puts it under "data" with status OK and writes it compactly.
 * An empty expected string stands for a refusal, which answerReply must match. The second test
 * feeds huge or unbalanced nestings and checks that a refusal leaves the output buffer as it was.
 */
#include "web/JsonAnswer.h"

#include "core/JsonDepth.h"
#include "web/JsonParserWrite.h"
#include "web/OutsideRequest.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

namespace {

using boost::property_tree::ptree;

// The reply as it was made through a tree: the nesting guard, the
// property-tree reader, the reply tree and the compact writer. "" when the
// answer is refused.
std::string treeReply(const std::string& answer) {
    // The guard runs before the reader, which recurses, so a text past kMaxJsonDepth never reaches
    // it; a text at exactly the limit passes on to be read.
    if (jsonDepth(answer, kMaxJsonDepth) > kMaxJsonDepth) {
        return std::string();
    }
    ptree data;
    try {
        std::istringstream in(answer);
        // Parse errors turn into a refusal too, so cut or altered texts are compared as "".
        boost::property_tree::read_json(in, data);
    } catch (const boost::property_tree::json_parser_error&) {
        return std::string();
    }
    ptree reply;
    // "data" is added before "status", and the writer keeps insertion order, giving replies such
    // as {"data":"x","status":"OK"}.
    reply.add_child("data", data);
    reply.put("status", "OK");
    std::ostringstream text;
    boost::property_tree::json_parser::write_json_internal_tiny(text, reply);
    return text.str();
}

// Random JSON-like texts: mostly valid documents of every shape the reader
// knows, with odd strings, numbers and white space; some cut or with a byte
// changed, so that the refusals are compared too.
class Documents {
public:
    explicit Documents(uint32_t seed) : random(seed) {}

    // One text in eight starts with a UTF-8 byte order mark. After the value, one in six is cut to
    // a shorter prefix, since pick(size) is at most size - 1. Another one in six has a single byte
    // replaced, and the rest are left whole.
    std::string next() {
        std::string text;
        if (pick(8) == 0) {
            text += "\xEF\xBB\xBF";
        }
        value(text, 0);
        space(text);
        switch (pick(6)) {
        case 0:
            if (!text.empty()) {
                text.resize(pick(uint32_t(text.size())));
            }
            break;
        case 1:
            if (!text.empty()) {
                // sizeof kBytes - 1 leaves out the terminating NUL, so that byte is never
                // inserted.
                text[pick(uint32_t(text.size()))] = kBytes[pick(sizeof kBytes - 1)];
            }
            break;
        default:
            break;
        }
        return text;
    }

private:
    static constexpr char kBytes[] = "{}[]\",:\\/ 0-.eE+1tfnu\x01\x7F\x80\xC3\xA9\xEF\xF8";

    // pick returns a value from 0 to n - 1, so n must be nonzero; the empty checks in next keep a
    // zero size from reaching it.
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); }

    void space(std::string& text) {
        // Three of the seven entries are empty, so about three spots in seven get no white space.
        static const char* const kSpaces[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
        text += kSpaces[pick(7)];
    }

    void value(std::string& text, int depth) {
        space(text);
        // Past depth 6 only the scalar cases 0 to 3 are picked, so generated documents nest at
        // most seven containers deep. Below that depth, arrays are picked twice as often as
        // objects.
        switch (pick(depth > 6 ? 4 : 7)) {
        case 0:
            string(text);
            break;
        case 1:
            number(text);
            break;
        case 2: {
            static const char* const kWords[] = {"true", "false", "null"};
            text += kWords[pick(3)];
            break;
        }
        case 3:
            // Strings that the compact writer tells apart.
            static const char* const kTexts[] = {"\"12\"",  "\"-0\"",   "\"007\"", "\"true\"", "\"\"",
                                                 "\"1e5\"", "\"0.50\"", "\"a/b\"", "\"null\""};
            text += kTexts[pick(9)];
            break;
        case 4:
        case 5:
            container(text, depth, false);
            break;
        default:
            container(text, depth, true);
            break;
        }
        space(text);
    }

    void container(std::string& text, int depth, bool isObject) {
        text += isObject ? '{' : '[';
        // A count of 0 to 4 items lets empty containers occur. A keys value of 0 makes every key
        // empty, 1 makes each key empty two times in three, and 2 uses random strings, so repeated
        // empty keys come up often.
        const uint32_t count = pick(5);
        // Some objects have only empty keys, some a few.
        const uint32_t keys = pick(3);
        for (uint32_t i = 0; i < count; ++i) {
            if (i) {
                text += ',';
            }
            if (isObject) {
                space(text);
                if (keys == 0 || (keys == 1 && pick(3) != 0)) {
                    text += "\"\"";
                } else {
                    string(text);
                }
                space(text);
                text += ':';
            }
            value(text, depth + 1);
        }
        space(text);
        text += isObject ? '}' : ']';
    }

    void string(std::string& text) {
        static const char* const kPieces[] = {"a",
                                              "Heathrow",
                                              " ",
                                              "\\n",
                                              "\\\"",
                                              "\\\\",
                                              "\\/",
                                              "/",
                                              "\\b",
                                              "\\f",
                                              "\\r",
                                              "\\t",
                                              "\\u0000",
                                              "\\u0001",
                                              "\\u001F",
                                              "\\u00e9",
                                              "\\u20AC",
                                              "\\uD83D\\uDE00",
                                              "\xC3\xA9",
                                              "\xE2\x82\xAC",
                                              "\xF0\x9F\x98\x80",
                                              "\xC0\x80",
                                              "\x7F",
                                              "9",
                                              "-",
                                              ".",
                                              "'"};
        text += '"';
        // Each string joins zero to four pieces, picked uniformly, so "" and mixes of escapes and
        // raw bytes all occur.
        for (uint32_t i = pick(5); i > 0; --i) {
            text += kPieces[pick(sizeof kPieces / sizeof kPieces[0])];
        }
        text += '"';
    }

    void number(std::string& text) {
        static const char* const kNumbers[] = {"0",
                                               "-0",
                                               "7",
                                               "42",
                                               "-12.5",
                                               "0.25",
                                               "0.50",
                                               "1e5",
                                               "1E+2",
                                               "2e-3",
                                               "123456789012345678901234567890",
                                               "-0.0",
                                               "10",
                                               "3.14159"};
        text += kNumbers[pick(sizeof kNumbers / sizeof kNumbers[0])];
    }

    std::mt19937 random;
};

TEST(JsonAnswer, WritesWhatTheTreeWouldHaveWritten) {
    // The fixed seed makes every run compare the same 30000 texts; ASSERT_EQ stops at the first
    // mismatch and prints the text.
    Documents documents(20260101);
    int accepted = 0;
    for (int n = 0; n < 30000; ++n) {
        const std::string text = documents.next();
        const std::string expected = treeReply(text);
        accepted += !expected.empty();
        ASSERT_EQ(answerReply(text, false), expected) << "answer: " << text;
    }
    // Both kinds are compared in numbers.
    EXPECT_GT(accepted, 10000);
    // Fewer than 28000 accepted means at least 2000 refusals, so both the accepted and the refused
    // paths are exercised in bulk.
    EXPECT_LT(accepted, 28000);
}

std::string repeated(std::string text, const std::string& piece, int times) {
    while (times-- > 0) {
        text += piece;
    }
    return text;
}

TEST(JsonAnswer, RefusesWhatNestsTooDeepWithoutRecursingIntoIt) {
    std::string out = "kept";
    EXPECT_TRUE(appendJsonAnswer(out, std::string(64, '[') + std::string(64, ']')));
    out = "kept";
    // out is reset after the accepted call, so each refused text must leave it exactly "kept". The
    // million-bracket and 300000-level inputs would be far too deep for a recursive parser, so
    // their refusal must come from the nesting count alone.
    for (const std::string& text : {std::string(65, '[') + std::string(65, ']'), std::string(1000000, '['),
                                    // The skipped first bytes hide a quote from the nesting count.
                                    "\xEF\"x" + std::string(1000000, '['), repeated("\xEF\"x", "{\"\":", 300000)}) {
        EXPECT_FALSE(appendJsonAnswer(out, text));
        EXPECT_EQ(out, "kept");
    }
}

}  // namespace

/*
 * Checks that base64Decode turns text into bytes with or without trailing padding, and that it
 * throws Boost's dataflow_exception for whitespace, misplaced or excess padding, characters
 * outside the standard alphabet, or a length that leaves a lone character.
 */
#include "web/Base64.h"

#include <boost/archive/iterators/dataflow_exception.hpp>
#include <gtest/gtest.h>

namespace {

TEST(Base64Decode, DecodesWithAndWithoutPadding) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"", ""},
        {"=", ""},
        {"==", ""},
        {"QQ==", "A"},
        {"QQ", "A"},
        {"QUI=", "AB"},
        {"QUI", "AB"},
        {"QUJD", "ABC"},
        {"dXNlcjpwYXNz", "user:pass"},
        {"AP8A", std::string("\0\xff\0", 3)},
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64Decode(c.text), c.bytes);
    }
}

TEST(Base64Decode, RefusesWhatIsNotBase64) {
    using boost::archive::iterators::dataflow_exception;
    // A lone last character holds only six bits, too few for a byte.
    for (const char* text : {"QUJ D", "QUJD\n", "QU=D", "QUJD===", "-_-_", "Q", "QUJDR", "QUJDR==", "==="}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(base64Decode(text), dataflow_exception);
    }
}

}  // namespace

#include "codec/LineText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

// Numbers written straight into the line must read as the ones appended to a
// string, wherever the line stands: with room, at the edge of its room, and
// after it went on in a string of its own.
TEST(LineText, NumbersWrittenInPlaceMatchPrintf) {
    const int64_t integers[] = {0, 7, -7, 1000, -35000, 123456789012LL, INT64_MAX, INT64_MIN};
    const uint32_t hexes[] = {0, 0xA, 0x7700, 0xABCDEF, 0xFFFFFF, 0x12345678, 0xFFFFFFFF};
    const double fixeds[] = {0.0,       -0.0,       0.05,        2.5,          -2.5, 451.25,
                             51.501234, -0.1278945, 179.9999995, 4294967295.5, 1e15, NAN};
    char text[512];
    for (size_t filled = 0; filled <= LineText::kRoom + 1; ++filled) {
        const std::string prefix(filled, 'x');
        for (int64_t value : integers) {
            LineText line;
            line.append(prefix);
            appendInteger(line, value);
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
            ASSERT_EQ(std::string(line.data(), line.size()), prefix + text) << value << " after " << filled;
        }
        for (uint32_t value : hexes) {
            for (int width : {0, 1, 4, 6, 8}) {
                LineText line;
                line.append(prefix);
                appendHex(line, value, width);
                std::snprintf(text, sizeof text, "%0*X", width, value);
                ASSERT_EQ(std::string(line.data(), line.size()), prefix + text)
                    << value << " in " << width << " after " << filled;
            }
        }
        for (double value : fixeds) {
            for (int decimals : {0, 1, 6, 7}) {
                LineText line;
                line.append(prefix);
                appendFixed(line, value, decimals);
                std::snprintf(text, sizeof text, "%.*f", decimals, value);
                ASSERT_EQ(std::string(line.data(), line.size()), prefix + text)
                    << value << " with " << decimals << " after " << filled;
            }
        }
    }
}

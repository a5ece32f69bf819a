#include "web/BmpToPng.h"

#include <gtest/gtest.h>

#include <lodepng.h>

#include <cstdio>
#include <fstream>

namespace {

// A BMP head (54 bytes) followed by `pixels` as stored (rows bottom-up, padded).
std::string bmp(unsigned width, unsigned height, unsigned bits, const std::string& pixels) {
    std::string head(54, '\0');
    head[0] = 'B';
    head[1] = 'M';
    head[10] = 54;
    head[18] = static_cast<char>(width & 0xFF);
    head[19] = static_cast<char>(width >> 8);
    head[22] = static_cast<char>(height & 0xFF);
    head[23] = static_cast<char>(height >> 8);
    head[28] = static_cast<char>(bits);
    return head + pixels;
}

std::string writeTemp(const std::string& bytes) {
    char path[] = "/tmp/orvane-bmp-XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::vector<unsigned char> convert(const std::string& bytes, bool* ok) {
    const std::string path = writeTemp(bytes);
    std::vector<unsigned char> png;
    *ok = bmpToPng(path, png);
    std::remove(path.c_str());
    return png;
}

}  // namespace

TEST(BmpToPng, ConvertsA24BitImageRowByRow) {
    // 3 x 2; each stored row is 9 bytes padded to 12, the bottom row first.
    const std::string bottom = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9) + std::string(3, '\0');
    const std::string top = std::string("\x11\x12\x13\x14\x15\x16\x17\x18\x19", 9) + std::string(3, '\0');
    bool ok = false;
    const auto png = convert(bmp(3, 2, 24, bottom + top), &ok);
    ASSERT_TRUE(ok);
    std::vector<unsigned char> rgba;
    unsigned width = 0, height = 0;
    ASSERT_EQ(lodepng::decode(rgba, width, height, png), 0u);
    ASSERT_EQ(width, 3u);
    ASSERT_EQ(height, 2u);
    const std::vector<unsigned char> expected = {
        0x13, 0x12, 0x11, 255, 0x16, 0x15, 0x14, 255, 0x19, 0x18, 0x17, 255,  // top row first
        0x03, 0x02, 0x01, 255, 0x06, 0x05, 0x04, 255, 0x09, 0x08, 0x07, 255,
    };
    EXPECT_EQ(rgba, expected);
}

TEST(BmpToPng, ReadsA32BitPixelAsAlphaBlueGreenRed) {
    bool ok = false;
    const auto png = convert(bmp(1, 1, 32, "\x40\x01\x02\x03"), &ok);
    ASSERT_TRUE(ok);
    std::vector<unsigned char> rgba;
    unsigned width = 0, height = 0;
    ASSERT_EQ(lodepng::decode(rgba, width, height, png), 0u);
    EXPECT_EQ(rgba, (std::vector<unsigned char>{0x03, 0x02, 0x01, 0x40}));
}

TEST(BmpToPng, RefusesWhatItCannotReadSafely) {
    std::string notBm = bmp(1, 1, 24, std::string(4, '\0'));
    notBm[0] = 'X';
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"shorter than a head", bmp(1, 1, 24, "").substr(0, 53)},
        {"no BM mark", notBm},
        {"8 bits per pixel", bmp(4, 1, 8, std::string(4, '\0'))},
        {"width 0", bmp(0, 1, 24, std::string(4, '\0'))},
        {"height 0", bmp(1, 0, 24, std::string(4, '\0'))},
        {"a row short", bmp(2, 2, 24, std::string(15, '\0'))},
        // Fits the file test only if the size wraps; far beyond the pixel limit.
        {"65535 x 65535", bmp(65535, 65535, 32, std::string(64, '\0'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = true;
        convert(c.bytes, &ok);
        EXPECT_FALSE(ok);
    }
    std::vector<unsigned char> png;
    EXPECT_FALSE(bmpToPng("/nonexistent/orvane.bmp", png));
}

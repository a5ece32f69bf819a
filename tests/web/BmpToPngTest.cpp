/*
 * Tests bmpToPng by writing hand-built BMP files to temporary files, converting them, and decoding
 * the PNG back with lodepng to compare pixels. It also tests ConvertedImages, a byte-bounded cache
 * keyed on path, size and modification time, through a fake converter that counts its calls. The
 * cache converts a key once, remembers failures, replaces an entry when the file's size or time
 * changes, and drops least recently used entries to stay within its bound.
 */
#include "web/BmpToPng.h"

#include <gtest/gtest.h>

#include <lodepng.h>

#include <cstdio>
#include <fstream>

namespace {

// A BMP head (54 bytes) followed by `pixels` as stored (rows bottom-up, padded).
std::string bmp(unsigned width, unsigned height, unsigned bits, const std::string& pixels) {
    // Only the fields the converter reads are set: the BM mark, the pixel data offset at byte 10,
    // width and height as little-endian values at bytes 18 and 22, and bits per pixel at byte 28;
    // the upper bytes stay zero, so sizes stop at 65535.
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
    // mkstemp makes a unique file from the XXXXXX template; its descriptor is closed, the file is
    // rewritten in binary, and the caller removes it.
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
    // BMP stores blue, green, red: stored bytes 01 02 03 become RGBA 03 02 01 255, and the top
    // row, stored second, comes first.
    const std::vector<unsigned char> expected = {
        0x13, 0x12, 0x11, 255, 0x16, 0x15, 0x14, 255, 0x19, 0x18, 0x17, 255,  // top row first
        0x03, 0x02, 0x01, 255, 0x06, 0x05, 0x04, 255, 0x09, 0x08, 0x07, 255,
    };
    EXPECT_EQ(rgba, expected);
}

TEST(BmpToPng, ReadsA32BitPixelAsAlphaBlueGreenRed) {
    bool ok = false;
    // The stored bytes 40 01 02 03 read as alpha 40, blue 01, green 02, red 03, so RGBA is 03 02
    // 01 40.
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
    // A 2 x 2 image at 24 bits needs two rows of 6 bytes padded to 8, 16 bytes in all, so 15 is a
    // row short.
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

namespace {

// A converter that makes `size` bytes for every file whose name does not
// contain "bad", and counts its calls.
struct FakeConverter {
    size_t size = 40;
    int calls = 0;
    ConvertedImages::Converter function() {
        // Fills png with `size` copies of the path's last character, so entries for different
        // paths differ in content.
        return [this](const std::string& path, std::vector<unsigned char>& png) {
            ++calls;
            if (path.find("bad") != std::string::npos) {
                return false;
            }
            png.assign(size, static_cast<unsigned char>(path.back()));
            return true;
        };
    }
};

}  // namespace

TEST(ConvertedImages, ConvertsAFileOnceWhileItStaysTheSame) {
    FakeConverter converter;
    ConvertedImages images(1000, converter.function());
    const ConvertedImages::Key key{"/s/a.bmp", 100, 5};
    ConvertedImages::Png png;
    EXPECT_FALSE(images.find(key, png));
    ASSERT_TRUE(images.convert(key));
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(images.find(key, png));
        EXPECT_EQ(png->size(), 40u);
    }
    EXPECT_EQ(converter.calls, 1);
    EXPECT_EQ(images.conversions(), 1u);

    // Another size or modification time is another file: converted again, the old one dropped.
    for (const ConvertedImages::Key& changed : {ConvertedImages::Key{"/s/a.bmp", 101, 5}, {"/s/a.bmp", 101, 6}}) {
        EXPECT_FALSE(images.find(changed, png));
        images.convert(changed);
        EXPECT_TRUE(images.find(changed, png));
    }
    EXPECT_EQ(converter.calls, 3);
    // Each changed key replaced the entry for the same path, so one entry of 40 bytes is left.
    EXPECT_EQ(images.size(), 1u);
    EXPECT_EQ(images.bytes(), 40u);
}

TEST(ConvertedImages, RemembersAFileThatCannotBeConverted) {
    FakeConverter converter;
    ConvertedImages images(1000, converter.function());
    const ConvertedImages::Key key{"/s/bad.bmp", 10, 1};
    EXPECT_FALSE(images.convert(key));
    ConvertedImages::Png png = std::make_shared<std::vector<unsigned char>>();
    // A failure is cached: find succeeds but sets png to null, and the converter is not called
    // again.
    ASSERT_TRUE(images.find(key, png));
    EXPECT_FALSE(png);
    EXPECT_EQ(converter.calls, 1);
}

TEST(ConvertedImages, KeepsNoMoreThanItsBoundDroppingTheLeastRecentlyUsed) {
    FakeConverter converter;
    ConvertedImages images(100, converter.function());
    const ConvertedImages::Key a{"/s/a.bmp", 1, 1}, b{"/s/b.bmp", 1, 1}, c{"/s/c.bmp", 1, 1};
    images.convert(a);
    images.convert(b);
    ConvertedImages::Png png;
    ASSERT_TRUE(images.find(a, png));  // b is now the least recently used
    // Bound 100 with entries of 40: a and b take 80, adding c would reach 120, so b, the least
    // recently used, is dropped.
    images.convert(c);
    EXPECT_EQ(images.bytes(), 80u);
    EXPECT_TRUE(images.find(a, png));
    EXPECT_FALSE(images.find(b, png));
    EXPECT_TRUE(images.find(c, png));

    // One alone over the bound is converted each time and kept never.
    converter.size = 101;
    const ConvertedImages::Key big{"/s/big.bmp", 1, 1};
    // 101 bytes exceed the bound alone: convert still returns the PNG, but it is not stored and a
    // stays.
    EXPECT_EQ(images.convert(big)->size(), 101u);
    EXPECT_FALSE(images.find(big, png));
    EXPECT_TRUE(images.find(a, png));
    EXPECT_LE(images.bytes(), 100u);
}

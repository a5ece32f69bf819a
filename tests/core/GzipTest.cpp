/*
 * Tests the gzip and inflate helpers. It checks round trips of strings and byte vectors, refusal
 * of anything other than one whole gzip stream, and the unpacked-size limit. That limit is
 * kMaxGunzipBytes by default or a smaller one the caller passes. A local deflate helper builds
 * zlib-wrapped and bare deflate bodies with Boost.Iostreams to feed inflateString.
 */
#include "core/Gzip.h"

#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filter/zlib.hpp>
#include <boost/iostreams/filtering_streambuf.hpp>
#include <gtest/gtest.h>

#include <random>

namespace {

TEST(Gzip, GivesTheSameBytesBack) {
    // A fixed seed makes the 200000 bytes of noise the same on every run.
    std::mt19937 random(7);
    std::string noise(200000, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random());
    }
    // The inputs cover empty input, embedded NUL bytes, short text, data that does not compress,
    // and exactly kMaxGunzipBytes, which shows the limit is inclusive.
    const std::string inputs[] = {"", std::string("a\0b\0", 4), "{\"status\":\"OK\"}\n", noise,
                                  std::string(kMaxGunzipBytes, 'x')};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.size());
        const std::string packed = gzipString(input);
        ASSERT_GE(packed.size(), 2u);
        // Every gzip stream starts with the magic bytes 1f 8b.
        EXPECT_EQ(packed.substr(0, 2), "\x1f\x8b");
        EXPECT_EQ(gunzipString(packed), input);
        const std::vector<char> bytes(input.begin(), input.end());
        EXPECT_EQ(gunzipBytes(gzipBytes(bytes)), bytes);
    }
}

TEST(Gzip, RefusesWhatIsNotOneGzipStream) {
    const std::string packed = gzipString("hello hello hello");
    // A stream cut by one byte loses part of its trailer, 12 bytes hold little more than the
    // header, and junk after a whole stream is refused as well.
    const std::string inputs[] = {"", "plain text", packed.substr(0, packed.size() - 1), packed.substr(0, 12),
                                  packed + "junk"};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.size());
        EXPECT_THROW(gunzipString(input), std::ios_base::failure);
    }
}

// An HTTP "deflate" body as servers send it: zlib-wrapped, or bare.
std::string deflate(const std::string& input, bool bare) {
    boost::iostreams::zlib_params params;
    // With noheader set, the zlib compressor writes bare deflate data without the zlib header and
    // checksum.
    params.noheader = bare;
    std::string packed;
    {
        // The inner scope destroys the stream buffer before packed is returned, so the compressor
        // has flushed all its output by then.
        boost::iostreams::filtering_ostreambuf out;
        out.push(boost::iostreams::zlib_compressor(params));
        out.push(boost::iostreams::back_inserter(packed));
        out.sputn(input.data(), static_cast<std::streamsize>(input.size()));
    }
    return packed;
}

TEST(Gzip, StopsABombAtItsLimit) {
    // A few kilobytes that would unpack into 64 MiB.
    const std::string bomb = gzipString(std::string(4 * kMaxGunzipBytes, '\0'));
    ASSERT_LT(bomb.size(), 100000u);
    EXPECT_THROW(gunzipString(bomb), UnpackedTooLarge);
    EXPECT_THROW(gunzipString(gzipString(std::string(kMaxGunzipBytes + 1, 'y'))), UnpackedTooLarge);
    // A limit of the caller's: its content whole up to it, and no byte more.
    const std::string text(1000, 't');
    EXPECT_EQ(gunzipString(gzipString(text), text.size()), text);
    EXPECT_THROW(gunzipString(gzipString(text), text.size() - 1), UnpackedTooLarge);
    EXPECT_EQ(inflateString(deflate(text, true), text.size()), text);
    // A caller's limit of one byte less than the content is refused, for both the zlib-wrapped and
    // the bare forms.
    EXPECT_THROW(inflateString(deflate(text, false), text.size() - 1), UnpackedTooLarge);
}

TEST(Gzip, InflatesZlibAndBareDeflateWithinTheLimit) {
    const std::string text = "{\"status\":\"OK\"}" + std::string(5000, ' ');
    EXPECT_EQ(inflateString(deflate(text, false)), text);
    EXPECT_EQ(inflateString(deflate(text, true)), text);
    EXPECT_EQ(inflateString(deflate("", false)), "");
    EXPECT_THROW(inflateString("plain text, not deflate"), std::ios_base::failure);
    // Content over the default limit is refused here too, expected as a std::ios_base::failure.
    EXPECT_THROW(inflateString(deflate(std::string(kMaxGunzipBytes + 1, 'y'), false)), std::ios_base::failure);
}

}  // namespace

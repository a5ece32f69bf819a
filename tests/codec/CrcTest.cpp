/*
 * Checks the Mode S CRC-24 and CRC-16 helpers against fixed values, against a slow bit-by-bit
 * reference division, and against flips of every bit of a frame. It also checks the Mode S
 * residual: zero for a correct frame, the address for an address/parity reply, and zero, without
 * any read, for buffers under 3 bytes.
 */
#include "codec/Crc.h"

#include "CodecTestSupport.h"

#include <gtest/gtest.h>

TEST(CrcTest, KnownValues) {
    const std::string digits = "123456789";
    EXPECT_EQ(modesCrc24(nullptr, 0), 0u);
    const uint8_t one = 0x01;
    // The byte enters the register as 0x010000. Seven shifts bring it to 0x800000, and the eighth
    // shifts it out and XORs in the generator, so the result is 0xFFF409 itself.
    EXPECT_EQ(modesCrc24(&one, 1), 0xFFF409u);
    EXPECT_EQ(crc16Ccitt(nullptr, 0), 0u);
    EXPECT_EQ(crc16Ccitt(textBytes(digits), 9), 0x31C3u);
    // A DF11 all-call reply built with its own parity.
    const auto df11 = hexBytes("5D 48 40 D6 F8 74 0F");
    // Only the first 4 bytes are divided, so their CRC must equal the 3 parity bytes that follow
    // them.
    EXPECT_EQ(modesCrc24(df11.data(), 4), 0xF8740Fu);
}

TEST(CrcTest, ResidualOfShortBuffersReadsNothing) {
    // Null bytes: a read would crash.
    EXPECT_EQ(modesCrcResidual(nullptr, 0), 0u);
    EXPECT_EQ(modesCrcResidual(nullptr, 1), 0u);
    EXPECT_EQ(modesCrcResidual(nullptr, 2), 0u);
    const auto three = hexBytes("12 34 56");
    // Three bytes leave nothing to divide, so the residual is those bytes unchanged.
    EXPECT_EQ(modesCrcResidual(three.data(), 3), 0x123456u);
}

TEST(CrcTest, ResidualFindsEverySingleBitError) {
    auto frame = hexBytes("8D 48 40 D6 20 2C C3 71 C3 2C E0 57 60 98");
    ASSERT_EQ(modesCrcResidual(frame.data(), 14), 0u);
    // All 112 bits are tried one at a time, and each flip is undone before the next so that only
    // one bit is ever wrong.
    for (size_t bit = 0; bit < 14 * 8; ++bit) {
        frame[bit / 8] ^= uint8_t(0x80 >> (bit % 8));
        EXPECT_NE(modesCrcResidual(frame.data(), 14), 0u) << "bit " << bit;
        frame[bit / 8] ^= uint8_t(0x80 >> (bit % 8));
    }
}

TEST(CrcTest, ResidualOfAnAddressParityReplyIsTheAddress) {
    // A real DF20 reply of aircraft 4BAB45.
    const auto df20 = hexBytes("A8 00 07 2D 20 50 86 73 E1 98 20 FB E6 4A");
    EXPECT_EQ(modesCrcResidual(df20.data(), 14), 0x4BAB45u);
}

TEST(CrcTest, ParityOfEveryLengthMatchesTheBitByBitDivision) {
    // The long division itself, one bit at a time.
    auto reference = [](const std::vector<uint8_t>& bytes, size_t count) {
        uint32_t crc = 0;
        for (size_t i = 0; i < count; ++i) {
            crc ^= uint32_t(bytes[i]) << 16;
            for (int bit = 0; bit < 8; ++bit) {
                // Bits above bit 23 are never cleared here, but only bit 23 is tested, so they
                // cannot change the result.
                crc = (crc & 0x800000) ? ((crc << 1) ^ 0xFFF409) : (crc << 1);
            }
        }
        // The mask drops the bits that the shifts pushed past bit 23.
        return crc & 0xFFFFFF;
    };
    std::vector<uint8_t> bytes(20);
    uint32_t seed = 12345;
    for (int round = 0; round < 50; ++round) {
        for (auto& byte : bytes) {
            seed = seed * 1103515245 + 12345;
            byte = uint8_t(seed >> 16);
        }
        // Every length from 0 to 20 is tried, so the empty buffer and every partial tail are
        // covered.
        for (uint32_t count = 0; count <= bytes.size(); ++count) {
            ASSERT_EQ(modesCrc24(bytes.data(), count), reference(bytes, count)) << "length " << count;
        }
    }
}

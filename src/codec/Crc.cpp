#include "codec/Crc.h"

#include <array>
#include <cstddef>

namespace {

constexpr uint32_t kModesGenerator = 0xFFF409;

constexpr std::array<uint32_t, 256> makeModesCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i << 16;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x800000) ? ((crc << 1) ^ kModesGenerator) : (crc << 1);
        }
        table[i] = crc & 0xFFFFFF;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kModesCrcTable = makeModesCrcTable();
static_assert(kModesCrcTable[1] == 0xFFF409, "Mode S parity table");

// Table k gives the parity of a byte followed by k zero bytes: four bytes are
// then taken at once, with four lookups that do not wait for each other. The
// parity of every frame is worked out on the road, so this is worth its 3 KiB.
using ModesCrcTables = std::array<std::array<uint32_t, 256>, 4>;

constexpr ModesCrcTables makeModesCrcTables() {
    ModesCrcTables tables{};
    tables[0] = makeModesCrcTable();
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t crc = tables[k - 1][i];
            tables[k][i] = ((crc << 8) ^ tables[0][(crc >> 16) & 0xFF]) & 0xFFFFFF;
        }
    }
    return tables;
}

constexpr ModesCrcTables kModesCrcTables = makeModesCrcTables();

}  // namespace

uint32_t modesCrc24(const uint8_t* bytes, uint32_t count) {
    uint32_t crc = 0;
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        // The 24 bits of parity so far meet the first three of the four bytes.
        crc = kModesCrcTables[3][bytes[i] ^ (crc >> 16)] ^ kModesCrcTables[2][bytes[i + 1] ^ ((crc >> 8) & 0xFF)] ^
              kModesCrcTables[1][bytes[i + 2] ^ (crc & 0xFF)] ^ kModesCrcTables[0][bytes[i + 3]];
    }
    for (; i < count; ++i) {
        crc = (crc << 8) ^ kModesCrcTable[(bytes[i] ^ (crc >> 16)) & 0xFF];
    }
    return crc & 0xFFFFFF;
}

uint32_t modesCrcResidual(const uint8_t* bytes, uint32_t count) {
    if (count < 3) {
        return 0;
    }
    const uint8_t* parity = bytes + count - 3;
    const uint32_t sent = (uint32_t(parity[0]) << 16) | (uint32_t(parity[1]) << 8) | parity[2];
    return modesCrc24(bytes, count - 3) ^ sent;
}

uint16_t crc16Ccitt(const uint8_t* bytes, uint32_t count) {
    uint16_t crc = 0;
    for (uint32_t i = 0; i < count; ++i) {
        crc ^= uint16_t(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
        }
    }
    return crc;
}

bool modesFrameAcceptable(uint32_t df, uint32_t length, uint32_t residual) {
    // Anything above the interrogator code is a bit error.
    constexpr uint32_t kMaxInterrogatorCode = 0x7F;
    switch (df) {
    case 0:
    case 4:
    case 5:
        return length == 7;
    case 11:
        return (length == 7 || length == 14) && residual <= kMaxInterrogatorCode;
    case 16:
    case 20:
    case 21:
    case 24:
        return length == 14;
    case 17:
    case 18:
    case 19:
        return length == 14 && residual == 0;
    default:
        return false;
    }
}

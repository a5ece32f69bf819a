#include "codec/Crc.h"

#include <array>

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

}  // namespace

uint32_t modesCrc24(const uint8_t* bytes, uint32_t count) {
    uint32_t crc = 0;
    for (uint32_t i = 0; i < count; ++i) {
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

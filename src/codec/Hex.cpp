/*
 * Converts pairs of hexadecimal characters into bytes and reports whether every character was a
 * digit.
 */
#include "codec/Hex.h"

#include "core/HexDigit.h"

bool hexToBytes(const char* text, uint8_t* bytes, uint32_t count) {
    bool allDigits = true;
    // Conversion goes on past a bad digit, so all count bytes are written: for example, "G1" gives
    // 0x01.
    for (uint32_t i = 0; i < count; ++i) {
        const int high = hexDigitValue(text[2 * i]);
        const int low = hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            allDigits = false;
        }
        bytes[i] = uint8_t(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low));
    }
    return allDigits;
}

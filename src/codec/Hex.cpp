#include "codec/Hex.h"

namespace {

// The nibble of one digit, or -1 for a character that is not one.
int nibble(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
}

}  // namespace

bool hexToBytes(const char* text, uint8_t* bytes, uint32_t count) {
    bool allDigits = true;
    for (uint32_t i = 0; i < count; ++i) {
        const int high = nibble(text[2 * i]);
        const int low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            allDigits = false;
        }
        bytes[i] = uint8_t(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low));
    }
    return allDigits;
}

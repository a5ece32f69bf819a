#include "codec/Gillham.h"

std::optional<int32_t> decodeGillham(uint32_t code) {
    // The 100-ft part is a Gray code of the five values 1-5, where 7 stands for 5.
    int32_t c = int32_t(code & 7);
    c ^= c >> 2;
    c ^= c >> 1;
    if (c == 0 || c == 5 || c == 6) return std::nullopt;
    if (c == 7) c = 5;

    int32_t n = int32_t((code >> 3) & 0xFF);
    n ^= n >> 8;
    n ^= n >> 4;
    n ^= n >> 2;
    n ^= n >> 1;
    // The 100-ft steps count down in odd 500-ft steps (reflected code).
    if (n & 1) c = 6 - c;
    return (5 * n + c - 13) * 100;
}

int32_t gillhamToAltitude(uint32_t code) {
    return decodeGillham(code).value_or(0);
}

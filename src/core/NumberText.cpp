/*
 * std::string versions of the integer, fixed-point and hex appenders, each formatting into a stack
 * buffer and appending it.
 */
#include "core/NumberText.h"

#include <charconv>

void appendInteger(std::string& out, int64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

void appendFixed(std::string& out, double value, int decimals) {
    char text[400];  // room for the largest double in fixed notation
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // On a conversion error nothing is appended.
    if (result.ec == std::errc()) {
        out.append(text, result.ptr);
    }
}

void appendHex(std::string& out, uint32_t value, int width) {
    static const char digits[] = "0123456789ABCDEF";
    char text[8];
    int start = 8;
    do {
        text[--start] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0 && start > 0);
    while (start > 8 - width) text[--start] = '0';
    out.append(text + start, text + 8);
}

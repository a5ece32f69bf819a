#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>

// Numbers appended to text lines without printf: the lines of the outputs and
// tables are written per message or per aircraft, where printf's format parsing
// costs more than the rest of the line. `Out` is any text with
// append(const char*, size_t): a std::string or a line built on the stack.

template <class Out>
void appendInteger(Out& out, int64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, size_t(end - text));
}

// Fixed-point with the given decimals, rounded exactly as printf's "%.Nf" does.
template <class Out>
void appendFixed(Out& out, double value, int decimals) {
    char text[400];  // room for the largest double in fixed notation
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (result.ec == std::errc()) {
        out.append(text, size_t(result.ptr - text));
    }
}

// Upper-case hexadecimal, zero-filled to `width` digits (at most 8).
template <class Out>
void appendHex(Out& out, uint32_t value, int width) {
    static const char digits[] = "0123456789ABCDEF";
    char text[8];
    int start = 8;
    do {
        text[--start] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0 && start > 0);
    while (start > 8 - width) text[--start] = '0';
    out.append(text + start, size_t(8 - start));
}

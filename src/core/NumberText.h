#pragma once

#include <charconv>
#include <cmath>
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
    // The usual value, a coordinate or a speed with a few decimals, is scaled
    // to a whole number. Below 2^32 the scaling errs by less than 2^-22, so
    // the nearest whole number is the exact one unless the scaled value lies
    // close to a tie; those, and larger values, take the exact conversion.
    static constexpr double kScales[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    if (decimals >= 0 && decimals <= 6) {
        const double scaled = std::fabs(value) * kScales[decimals];
        if (scaled < 4294967296.0) {  // false for NaN
            const double whole = std::floor(scaled);
            const double fraction = scaled - whole;
            if (std::fabs(fraction - 0.5) > 1e-3) {
                uint64_t number = uint64_t(whole) + (fraction > 0.5 ? 1 : 0);
                char text[24];
                char* first = text + sizeof text;
                for (int i = 0; i < decimals; ++i) {
                    *--first = char('0' + number % 10);
                    number /= 10;
                }
                if (decimals > 0) {
                    *--first = '.';
                }
                do {
                    *--first = char('0' + number % 10);
                    number /= 10;
                } while (number != 0);
                if (std::signbit(value)) {
                    *--first = '-';
                }
                out.append(first, size_t(text + sizeof text - first));
                return;
            }
        }
    }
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

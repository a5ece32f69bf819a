#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Numbers appended to text lines without printf: the lines of the outputs and
// tables are written per message or per aircraft, where printf's format parsing
// costs more than the rest of the line. `Out` is any text with
// append(const char*, size_t): a std::string or a line built on the stack.

// The writers below put their text forward from `text` and answer its end;
// these are the most bytes each writes. A line built in place writes its
// numbers straight into itself with them.
constexpr size_t kIntegerTextMost = 20;      // "-9223372036854775808"
constexpr size_t kHexTextMost = 8;           // a 32-bit value
constexpr size_t kScaledFixedTextMost = 18;  // sign, 10 whole digits, point, 6 decimals

inline char* writeInteger(char* text, int64_t value) {
    return std::to_chars(text, text + kIntegerTextMost, value).ptr;
}

template <class Out>
void appendInteger(Out& out, int64_t value) {
    char text[kIntegerTextMost];
    out.append(text, size_t(writeInteger(text, value) - text));
}

// `whole`, then a point and `fraction` zero-filled to `decimals` digits
// (nothing of them for 0 decimals); answers the end.
inline char* writeDecimal(char* text, uint64_t whole, uint64_t fraction, int decimals) {
    int digits = 1;
    for (uint64_t rest = whole / 10; rest != 0; rest /= 10) ++digits;
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = char('0' + whole % 10);
        whole /= 10;
    }
    text += digits;
    if (decimals == 0) return text;
    *text++ = '.';
    for (int i = decimals - 1; i >= 0; --i) {
        text[i] = char('0' + fraction % 10);
        fraction /= 10;
    }
    return text + decimals;
}

// Fixed-point with 0 to 6 decimals of the usual value, a coordinate or a speed,
// scaled to a whole number: below 2^32 the scaling errs by less than 2^-22, so
// the nearest whole number is the exact one unless the scaled value lies close
// to a tie. Null, with nothing written, for those, for larger values and for
// more decimals: they take the exact conversion (`appendFixed`).
inline char* writeScaledFixed(char* text, double value, int decimals) {
    static constexpr double kScales[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    static constexpr uint64_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    if (decimals < 0 || decimals > 6) return nullptr;
    const double scaled = std::fabs(value) * kScales[decimals];
    if (!(scaled < 4294967296.0)) return nullptr;  // also NaN
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (!(std::fabs(fraction - 0.5) > 1e-3)) return nullptr;
    const uint64_t number = uint64_t(whole) + (fraction > 0.5 ? 1 : 0);
    if (std::signbit(value)) *text++ = '-';
    return writeDecimal(text, number / kPowers[decimals], number % kPowers[decimals], decimals);
}

// Fixed-point with the given decimals, rounded exactly as printf's "%.Nf" does.
template <class Out>
void appendFixed(Out& out, double value, int decimals) {
    char scaled[kScaledFixedTextMost];
    if (const char* end = writeScaledFixed(scaled, value, decimals)) {
        out.append(scaled, size_t(end - scaled));
        return;
    }
    char text[400];  // room for the largest double in fixed notation
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (result.ec == std::errc()) {
        out.append(text, size_t(result.ptr - text));
    }
}

// A float in fixed-point with 0 to 9 decimals, exactly as printf's "%.Nf" of
// the float writes it (ties to even), with integer arithmetic: a track of a
// thousand aircraft writes two million of these. Only for finite values below
// 2^31 (`fitsFloatFixed`); writes at most 21 bytes forward from `text` and
// returns their end.
inline bool fitsFloatFixed(float value, int decimals) {
    return std::fabs(value) < 2147483648.0f && decimals >= 0 && decimals <= 9;
}

inline char* writeFloatFixed(char* text, float value, int decimals) {
    static constexpr uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = int((bits >> 23) & 0xFF);
    // value = mantissa * 2^exponent
    const uint64_t mantissa = biased == 0 ? (bits & 0x7FFFFF) : ((bits & 0x7FFFFF) | 0x800000);
    const int exponent = (biased == 0 ? 1 : biased) - 150;
    const uint64_t scaled = mantissa * kScale[decimals];  // below 2^54
    uint64_t units;                                       // value * 10^decimals, rounded
    if (exponent >= 0) {
        units = scaled << exponent;  // exponent <= 7 below 2^31
    } else if (-exponent >= 64) {
        units = 0;  // far below half a unit
    } else {
        const int shift = -exponent;
        units = scaled >> shift;
        const uint64_t rest = scaled & ((uint64_t(1) << shift) - 1);
        const uint64_t half = uint64_t(1) << (shift - 1);
        if (rest > half || (rest == half && (units & 1) != 0)) ++units;
    }
    if ((bits >> 31) != 0) *text++ = '-';  // printf keeps the sign of -0.00000 too
    return writeDecimal(text, units / kScale[decimals], units % kScale[decimals], decimals);
}

// The same for any float and number of decimals, through printf where the
// integer path does not reach.
template <class Out>
void appendFloatFixed(Out& out, float value, int decimals) {
    char text[64];
    if (fitsFloatFixed(value, decimals)) {
        out.append(text, size_t(writeFloatFixed(text, value, decimals) - text));
        return;
    }
    const int length = std::snprintf(text, sizeof text, "%.*f", decimals, double(value));
    if (length > 0) out.append(text, size_t(length) < sizeof text ? size_t(length) : sizeof text - 1);
}

// A number with `precision` significant digits, exactly as printf's "%.Ng"
// writes it; whole numbers that fit are written without the general path.
template <class Out>
void appendGeneral(Out& out, double value, int precision) {
    static constexpr double kLimit[] = {1,   1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                        1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
    const double limit = precision >= 1 && precision <= 17 ? kLimit[precision] : 1;
    if (value > -limit && value < limit && value == double(int64_t(value)) && !(value == 0 && std::signbit(value))) {
        appendInteger(out, int64_t(value));
        return;
    }
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
    if (result.ec == std::errc()) out.append(text, size_t(result.ptr - text));
}

// Upper-case hexadecimal, zero-filled to `width` digits (at most 8).
inline char* writeHex(char* text, uint32_t value, int width) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    int digits = 1;
    for (uint32_t rest = value >> 4; rest != 0; rest >>= 4) ++digits;
    if (width > digits) digits = width < 8 ? width : 8;
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = kDigits[value & 0xF];
        value >>= 4;
    }
    return text + digits;
}

template <class Out>
void appendHex(Out& out, uint32_t value, int width) {
    char text[kHexTextMost];
    out.append(text, size_t(writeHex(text, value, width) - text));
}

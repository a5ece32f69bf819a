/*
 * Formats values with snprintf into a 64-byte stack buffer, one pattern per kind of value, and
 * returns each text as a std::string.
 */
#include "tracking/ValueText.h"

#include <cstdio>

namespace {

template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
    // A negative snprintf result, an encoding error, gives an empty text.
    return std::string(buffer, n > 0 ? size_t(n) : 0);
}

}  // namespace

std::string floatText(float value) { return format("%.9g", double(value)); }

std::string doubleText(double value) { return format("%.17g", value); }

std::string fixed5Text(float value) { return format("%.5f", double(value)); }

std::string hexText(uint32_t value, int digits) { return format("%0*X", digits, unsigned(value)); }

#pragma once

#include <cstddef>
#include <cstdint>

// The format a message arrived in, and the format an output wants.
// Header-only: the command line (core) names formats without linking the codec.
enum class FormatCode : uint32_t {
    None = 0,
    Beast = 1,
    Sbs10001 = 2,
    Sbs30006 = 3,
    Avr = 4,
    AvrMlat = 5,
    Msg = 6,  // a raw SBS "MSG"/"MLAT" text line
    Bin = 7,  // a Mode S frame synthesised from an SBS text line
    Fatsv = 8,
};

// The names of the codes, by code; a new code needs its name here, and every
// table indexed by format takes its size from this list.
inline constexpr const char* kFormatNames[] = {"none",    "beast", "sbs10001", "sbs30006", "avr",
                                               "avrmlat", "msg",   "bin",      "fatsv"};
constexpr size_t kFormatCodeCount = sizeof kFormatNames / sizeof kFormatNames[0];
static_assert(size_t(FormatCode::Fatsv) + 1 == kFormatCodeCount, "every format code has its name");

inline const char* formatName(FormatCode code) {
    const uint32_t index = static_cast<uint32_t>(code);
    return index < kFormatCodeCount ? kFormatNames[index] : "unknown";
}

#pragma once

#include <cstdint>

// The format a message arrived in, and the format an output wants.
// Header-only: the command line (core) names formats without linking the codec.
enum FormatCode : uint32_t {
    FormatNone = 0,
    FormatBeast = 1,
    FormatSbs10001 = 2,
    FormatSbs30006 = 3,
    FormatAvr = 4,
    FormatAvrMlat = 5,
    FormatMsg = 6,   // a raw SBS "MSG"/"MLAT" text line
    FormatBin = 7,   // a Mode S frame synthesised from an SBS text line
    FormatFatsv = 8,
};

inline const char* formatName(uint32_t code) {
    static const char* const names[] = {"none", "beast", "sbs10001", "sbs30006", "avr",
                                        "avrmlat", "msg", "bin", "fatsv"};
    return code < sizeof names / sizeof names[0] ? names[code] : "unknown";
}

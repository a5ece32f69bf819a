#pragma once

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

inline const char* formatName(FormatCode code) {
    static const char* const names[] = {"none",    "beast", "sbs10001", "sbs30006", "avr",
                                        "avrmlat", "msg",   "bin",      "fatsv"};
    const uint32_t index = static_cast<uint32_t>(code);
    return index < sizeof names / sizeof names[0] ? names[index] : "unknown";
}

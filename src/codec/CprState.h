#pragma once

#include <cstdint>

// What the position decoder remembers of one aircraft: its last even and odd
// frames and the last position it accepted.
struct CprState {
    enum : uint32_t {
        kNoPosition = 0,
        kTentative = 1,  // one global decoding, not yet reported
        kConfirmed = 2,  // a local decoding agreed with a global one
    };

    uint32_t state = kNoPosition;
    uint32_t address = 0;
    uint32_t lastFrameTime = 0;  // Unix seconds of the last position frame
    bool evenSurface = false;
    bool oddSurface = false;
    int32_t evenLatitude = 0;  // raw 17-bit fractions
    int32_t evenLongitude = 0;
    int32_t oddLatitude = 0;
    int32_t oddLongitude = 0;
    uint32_t evenTime = 0;  // 0: no frame of that kind
    uint32_t oddTime = 0;
    double lastLatitude = 0;
    double lastLongitude = 0;
    uint32_t lastDecodedTime = 0;  // 0: no accepted position
};

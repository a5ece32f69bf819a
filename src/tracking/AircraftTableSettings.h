#pragma once

#include "codec/ReceiverLocation.h"

#include <cstdint>
#include <optional>

// What the aircraft table is built with.
struct AircraftTableSettings {
    // Seconds of silence after which an aircraft's flight is closed; it is
    // removed 300 s later.
    uint32_t flightExpireTime = 3600;
    bool metric = false;  // distances in kilometres; nautical miles without
    // The receiver's fixed position; without it no distance or azimuth is given.
    std::optional<ReceiverLocation::Position> receiver;
    // The epoch the table counts on from; tests start it high to reach the
    // numbers of a long run.
    uint64_t firstEpoch = 0;
};

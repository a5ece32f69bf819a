#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// The flight profile of one aircraft as plain numbers: chosen from its track
// under the table lock, written as JSON after it is released, so a long track
// never holds the main thread up.
struct FlightProfile {
    std::vector<std::pair<int64_t, float>> altPoints;      // ms, feet (0 on the ground)
    std::vector<std::pair<int64_t, int64_t>> speedPoints;  // ms, knots
    bool hasTakeOff = false;
    int64_t takeOffTime = 0;  // ms
    double takeOffSpeed = 0;  // knots
};

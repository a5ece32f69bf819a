#pragma once

#include <array>

// The farthest position heard at each whole degree of bearing from the
// receiver, and where it was. A range of 0 means no position yet. Ranges are
// in the unit of the statistics (kilometres or nautical miles).
struct DegreeRangeTable {
    static constexpr int kDegrees = 360;

    std::array<float, kDegrees> maxRange{};
    std::array<float, kDegrees> lat{};
    std::array<float, kDegrees> lon{};
};

#pragma once

#include "core/AverageFilter.h"

// The jump filter for headings and tracks in degrees. Each sample is first
// unwrapped to the turn nearest the current mean, so 359 and 1 are 2 degrees
// apart and an aircraft flying north is not taken for a jump; the value is
// given back in [0, 360).
class AngleAverageFilter {
public:
    AngleAverageFilter() = default;

    void reset(double initial, double threshold);

    // Answers whether the sample was accepted as the new value. A sample that
    // is not a number is refused and changes nothing.
    bool push(double degrees);

    double value() const { return normalise(filter_.value()); }

    static double normalise(double degrees);

private:
    AverageFilter filter_;
    bool empty_ = true;
};

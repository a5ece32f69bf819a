#include "core/AngleAverageFilter.h"

#include <cmath>

namespace {

constexpr double kTurn = 360.0;

}  // namespace

double AngleAverageFilter::normalise(double degrees) {
    double result = std::fmod(degrees, kTurn);
    if (result < 0) {
        result += kTurn;
    }
    // A tiny negative remainder rounds up to a whole turn.
    return result >= kTurn ? 0.0 : result;
}

void AngleAverageFilter::reset(double initial, double threshold) {
    filter_.reset(normalise(initial), threshold);
    empty_ = true;
}

bool AngleAverageFilter::push(double degrees) {
    if (!std::isfinite(degrees)) {
        return false;
    }
    double x = normalise(degrees);
    if (!empty_) {
        const double mean = filter_.mean();
        if (x - mean > kTurn / 2) {
            x -= kTurn;
        } else if (mean - x > kTurn / 2) {
            x += kTurn;
        }
    }
    empty_ = false;
    const bool accepted = filter_.push(x);
    // Keep the window's turn near [0, 360) however long the aircraft circles.
    if (filter_.mean() >= kTurn) {
        filter_.shift(-kTurn);
    } else if (filter_.mean() < 0) {
        filter_.shift(kTurn);
    }
    return accepted;
}

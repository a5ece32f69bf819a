/*
 * reset restarts warm-up; push takes the first warmUp_ samples unchecked, then refuses any sample
 * farther than threshold_ from the prior mean.
 */
#include "core/AverageFilter.h"

#include <cmath>

void AverageFilter::reset(double initial, double threshold) {
    window_.clear();
    lastAccepted_ = initial;
    threshold_ = threshold;
    warmUp_ = kWarmUp;
    pushedDuringWarmUp_ = 0;
}

bool AverageFilter::push(double x) {
    if (pushedDuringWarmUp_ < warmUp_) {
        ++pushedDuringWarmUp_;
        updateMean(x);
        lastAccepted_ = x;
        return true;
    }
    // Read before x enters the mean, so x cannot pull the mean toward itself.
    const double before = window_.mean();
    updateMean(x);
    if (std::fabs(before - x) > threshold_) {
        return false;
    }
    lastAccepted_ = x;
    return true;
}

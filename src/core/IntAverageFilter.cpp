#include "core/IntAverageFilter.h"

#include <cstdlib>

bool IntAverageFilter::push(int x) {
    if (pushedDuringWarmUp_ < warmUp_) {
        ++pushedDuringWarmUp_;
        updateMean(x);
        lastAccepted_ = x;
        return true;
    }
    // The mean of ints always fits an int; the difference is taken wide.
    const long long before = static_cast<long long>(window_.mean());
    updateMean(x);
    if (std::llabs(static_cast<long long>(x) - before) > threshold_) {
        return false;
    }
    lastAccepted_ = x;
    return true;
}

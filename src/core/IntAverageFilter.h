#pragma once

#include "core/JumpFilterWindow.h"

// The jump filter of AverageFilter for int samples (speeds in knots): the same
// warm-up and window; a sample is compared with the mean truncated toward zero.
class IntAverageFilter {
public:
    static constexpr int kDefaultThreshold = 10;
    static constexpr int kWarmUp = 10;

    IntAverageFilter() = default;

    void setThreshold(int threshold) { threshold_ = threshold; }

    // Answers whether the sample was accepted as the new value.
    bool push(int x);

    int value() const { return lastAccepted_; }
    double mean() const { return window_.mean(); }

private:
    void updateMean(int x) { window_.updateMean(x); }

    JumpFilterWindow<int> window_;
    int lastAccepted_ = 0;
    int threshold_ = kDefaultThreshold;
    int warmUp_ = kWarmUp;
    int pushedDuringWarmUp_ = 0;
};

#pragma once

#include "core/JumpFilterWindow.h"

// A moving-average jump filter over double samples. The first samples after a
// reset are taken as they come; later ones only within the threshold of the
// mean of the last 10. A refused sample still enters the mean, so a real step
// in the value is taken once the mean has caught up with it. Callers read
// value() after every push and so keep the previous value over a wild sample.
class AverageFilter {
public:
    static constexpr double kDefaultThreshold = 10.0;
    static constexpr int kWarmUp = 10;

    AverageFilter() = default;

    void reset(double initial, double threshold);

    // Answers whether the sample was accepted as the new value.
    bool push(double x);

    double value() const { return lastAccepted_; }
    double mean() const { return window_.mean(); }

    // Moves the samples and the mean, not the value, by delta: the angle
    // filter re-expresses its unwrapped window with it.
    void shift(double delta) { window_.shift(delta); }

private:
    void updateMean(double x) { window_.updateMean(x); }

    JumpFilterWindow<double> window_;
    double lastAccepted_ = 0;
    double threshold_ = kDefaultThreshold;
    int warmUp_ = kWarmUp;
    int pushedDuringWarmUp_ = 0;
};

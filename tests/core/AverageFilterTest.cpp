/*
 * Tests the plain average filter. The first kWarmUp samples after construction or reset are
 * accepted whatever they are. Later samples are accepted only within the threshold of the running
 * mean of the last ten, and that mean also takes in refused samples. value keeps the last accepted
 * sample.
 */
#include "core/AverageFilter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

AverageFilter warmedAt(double value, double threshold = 10.0) {
    AverageFilter filter;
    filter.reset(0, threshold);
    for (int i = 0; i < AverageFilter::kWarmUp; ++i) filter.push(value);
    return filter;
}

}  // namespace

TEST(AverageFilterTest, TakesTheFirstTenSamplesWhateverTheyAre) {
    AverageFilter filter;
    const double wild[] = {0, 1000, -500, 3, 99999, -1, 7, 250, 42, 1e6};
    for (double x : wild) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(filter.push(x));
        EXPECT_EQ(filter.value(), x);
    }
    // The ten sum to 1100800, a mean of 110080, far from the 1e6 pushed next. value stays 1e6 only
    // because the tenth accepted sample was also 1e6.
    double sum = 0;
    for (double x : wild) sum += x;
    EXPECT_NEAR(filter.mean(), sum / 10, 1e-6);
    // The eleventh is compared with the mean of the first ten.
    EXPECT_FALSE(filter.push(1e6));
    EXPECT_EQ(filter.value(), 1e6);
}

TEST(AverageFilterTest, RefusesSamplesBeyondTheThresholdOfTheMean) {
    struct Case {
        double sample;
        bool accepted;
    };
    // With a mean of 250 and a threshold of 10, both 240 and 260 are accepted, so the bound is
    // inclusive on each side.
    const Case cases[] = {{260, true}, {261, false}, {240, true}, {239, false}, {259.9, true}, {250, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        AverageFilter filter = warmedAt(250);
        EXPECT_EQ(filter.push(c.sample), c.accepted);
        EXPECT_EQ(filter.value(), c.accepted ? c.sample : 250);
    }
}

TEST(AverageFilterTest, ARefusedSampleStillMovesTheMean) {
    AverageFilter filter = warmedAt(250);
    EXPECT_FALSE(filter.push(261));
    // The 261 takes the place of the oldest 250 in the ten: (9 × 250 + 261) / 10 = 251.1.
    EXPECT_DOUBLE_EQ(filter.mean(), 251.1);
    EXPECT_EQ(filter.value(), 250);
    // A real step is taken once the mean has caught up with it.
    int pushes = 1;
    while (!filter.push(300)) ++pushes;
    EXPECT_EQ(filter.value(), 300);
    EXPECT_LT(pushes, 10);
}

TEST(AverageFilterTest, MeanRunsOverTheLastTenSamples) {
    AverageFilter filter;
    // A threshold of 1e9 lets every sample in, so only the mean is under test. Before ten samples
    // it is the mean of those pushed so far: -20.5 and 16.5 give -2.
    filter.reset(0, 1e9);
    std::vector<double> samples;
    for (int i = 0; i < 40; ++i) {
        const double x = (i * 37) % 101 - 20.5;
        samples.push_back(x);
        filter.push(x);
        double sum = 0;
        const size_t from = samples.size() > 10 ? samples.size() - 10 : 0;
        for (size_t j = from; j < samples.size(); ++j) sum += samples[j];
        ASSERT_NEAR(filter.mean(), sum / double(samples.size() - from), 1e-9) << i;
    }
}

TEST(AverageFilterTest, ResetStartsAWarmUpWithTheInitialValue) {
    AverageFilter filter = warmedAt(250, 20);
    filter.reset(7, 5);
    EXPECT_EQ(filter.value(), 7);
    EXPECT_EQ(filter.mean(), 0);
    for (int i = 0; i < AverageFilter::kWarmUp; ++i) EXPECT_TRUE(filter.push(100 + 50 * (i % 2)));
    // Mean 125, now with the new threshold of 5.
    EXPECT_TRUE(filter.push(130));
    EXPECT_FALSE(filter.push(137));
}

/*
 * Tests a filter of compass angles that keeps the last accepted sample and refuses later samples
 * too far from a mean measured around the circle. It takes the first samples after reset
 * unchecked, as a warm-up. Each test sets up its own filter with reset, then checks what push
 * returns and what value holds.
 */
#include "core/AngleAverageFilter.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Warmed on samples alternating around `centre` by `spread` degrees.
AngleAverageFilter warmedAround(double centre, double spread, double threshold = 20) {
    AngleAverageFilter filter;
    filter.reset(0, threshold);
    // An even i gives centre minus spread, so the ten pushes are five on each side. Around 0 with
    // a spread of 2 they are -2 and 2, held as 358 and 2, and value ends at 2.
    for (int i = 0; i < 10; ++i) filter.push(centre + (i % 2 ? spread : -spread));
    return filter;
}

}  // namespace

TEST(AngleAverageFilterTest, FlyingNorthNeverFreezes) {
    AngleAverageFilter filter = warmedAround(0, 3);
    // A plain arithmetic mean of samples like these would sit near 180 and refuse them all, so
    // accepting each one shows the distance is taken the short way round.
    const double samples[] = {359, 1, 358.5, 2, 0, 357, 3, 359.9, 0.1, 356, 4};
    for (double x : samples) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(filter.push(x));
        EXPECT_NEAR(filter.value(), x, 1e-9);
    }
}

TEST(AngleAverageFilterTest, JumpsAreMeasuredAcrossNorth) {
    struct Case {
        double sample;
        bool accepted;
        double value;
    };
    // The mean is exactly north: five samples of 358 and five of 2.
    const Case cases[] = {
        {19.9, true, 19.9}, {20.1, false, 2}, {340.1, true, 340.1}, {339.9, false, 2},
        {180, false, 2},    {360, true, 0},   {-15, true, 345},     {725, true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        // A fresh filter per case keeps earlier cases out of the mean. A refused sample leaves
        // value at the last warm-up sample, 2.
        AngleAverageFilter filter = warmedAround(0, 2);
        EXPECT_EQ(filter.push(c.sample), c.accepted);
        EXPECT_NEAR(filter.value(), c.value, 1e-9);
    }
}

TEST(AngleAverageFilterTest, TurningCirclesForHoursKeepsItsPrecision) {
    AngleAverageFilter filter;
    filter.reset(0, 20);
    for (int i = 0; i < 200000; ++i) {
        // After 200000 steps the track reaches about 620000 degrees, yet value must still match
        // its normalised form and stay in [0, 360).
        const double track = i * 3.1;
        ASSERT_TRUE(filter.push(track)) << i;
        ASSERT_NEAR(filter.value(), AngleAverageFilter::normalise(track), 1e-6) << i;
        ASSERT_LT(filter.value(), 360.0);
        ASSERT_GE(filter.value(), 0.0);
    }
}

TEST(AngleAverageFilterTest, StartsFromTheFirstSampleAndIgnoresNonNumbers) {
    AngleAverageFilter filter;
    filter.reset(-90, 20);
    EXPECT_EQ(filter.value(), 270);
    // Far from the initial value, but the first sample of the warm-up.
    EXPECT_TRUE(filter.push(100));
    EXPECT_FALSE(filter.push(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(filter.push(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(filter.value(), 100);
    for (int i = 0; i < 9; ++i) filter.push(100);
    // After nine more 100s, 110 lies 10 from the mean of 100 and is accepted, while 140 lies
    // beyond the threshold of 20.
    EXPECT_TRUE(filter.push(110));
    EXPECT_FALSE(filter.push(140));
}

/*
 * Tests that IntAverageFilter accepts a pushed sample only when it is within the threshold of the
 * mean of its last ten samples, with that mean truncated toward zero, and that value() keeps the
 * last accepted sample.
 */
#include "core/IntAverageFilter.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Nine samples of `value` and one of `last`.
IntAverageFilter warmedAt(int value, int last) {
    IntAverageFilter filter;
    // These kWarmUp pushes finish the warm-up, so each test's next push is the first one the
    // filter judges.
    for (int i = 0; i < IntAverageFilter::kWarmUp - 1; ++i) filter.push(value);
    filter.push(last);
    return filter;
}

}  // namespace

// Nine 250s and one 249 sum to 2499, a mean of 249. The sample 259 is 10 away and passes, and 260
// is 11 away and fails.
TEST(IntAverageFilterTest, ComparesWithTheMeanTruncatedTowardZero) {
    struct Case {
        int value;
        int last;
        int sample;
        bool accepted;
    };
    const Case cases[] = {
        // Mean 249.9 counts as 249.
        {250, 249, 259, true},
        {250, 249, 260, false},
        {250, 249, 239, true},
        {250, 249, 238, false},
        // Mean -249.9 counts as -249, not -250.
        {-250, -249, -259, true},
        {-250, -249, -260, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        IntAverageFilter filter = warmedAt(c.value, c.last);
        EXPECT_EQ(filter.push(c.sample), c.accepted);
        EXPECT_EQ(filter.value(), c.accepted ? c.sample : c.last);
    }
}

TEST(IntAverageFilterTest, ThresholdAndWindowFollowTheDoubleFilter) {
    IntAverageFilter filter = warmedAt(400, 400);
    filter.setThreshold(40);
    EXPECT_TRUE(filter.push(440));
    EXPECT_FALSE(filter.push(445));  // mean 404.0 after the 440
    EXPECT_EQ(filter.value(), 440);
    // The rejected 445 still enters the window. Eight 400s, the 440 and the 445 sum to 4085, a
    // mean of 408.5.
    EXPECT_DOUBLE_EQ(filter.mean(), 400 + (40 + 45) / 10.0);
}

TEST(IntAverageFilterTest, ExtremeSamplesDoNotOverflow) {
    IntAverageFilter filter;
    // With five of each value in a window of ten, the mean is -0.5. Their summed magnitudes are
    // far outside int range.
    for (int i = 0; i < 30; ++i) filter.push(i % 2 ? INT_MAX : INT_MIN);
    EXPECT_NEAR(filter.mean(), -0.5, 1.0);
    // The last warm-up sample stays: every later one is far from the mean.
    EXPECT_EQ(filter.value(), INT_MAX);
    EXPECT_FALSE(filter.push(INT_MIN));
    EXPECT_EQ(filter.value(), INT_MAX);
}

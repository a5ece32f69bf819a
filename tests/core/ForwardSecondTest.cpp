#include "core/ForwardSecond.h"

#include <gtest/gtest.h>

// Two clocks a second apart take no turns; a clock set back far restarts.
TEST(ForwardSecondTest, AWalkIsDueOncePerSecondOfATimeThatOnlyGoesForward) {
    struct Step {
        int64_t now;
        bool due;
    };
    const Step steps[] = {
        {0, true},    {0, false},    {100, true},  {99, false},  {100, false},  {99, false},  {101, true},
        {100, false}, {101, false},  {102, true},  {42, false},  {41, true},    {41, false},  {42, true},
        {4000, true}, {3940, false}, {3939, true}, {3940, true}, {3939, false}, {3941, true},
    };
    ForwardSecond second;
    for (const Step& step : steps) EXPECT_EQ(second.advance(step.now), step.due) << step.now;
}

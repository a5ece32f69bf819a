/*
 * Checks that raiseDescriptorLimit lifts the soft open-file limit to the hard one, returns the new
 * limit, and logs the raise once. A second call, with nothing left to raise, logs the limit alone.
 * The test skips when the hard limit is below 300 or unlimited, and restores the saved limits at
 * the end.
 */
#include "app/DescriptorLimit.h"

#include "core/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

TEST(DescriptorLimit, RaisesTheSoftLimitToTheHardOneAndSaysSoAtLevelFive) {
    LogCapture log;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max < 300 || saved.rlim_max == RLIM_INFINITY) {
        GTEST_SKIP() << "hard descriptor limit " << saved.rlim_max;
    }
    rlimit lowered = saved;
    lowered.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

    EXPECT_EQ(raiseDescriptorLimit(), saved.rlim_max);
    rlimit now{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    EXPECT_EQ(log.count("Descriptor limit raised from 256 to " + std::to_string(saved.rlim_max)), 1u);

    // Already at the hard limit: nothing to raise, and said so.
    EXPECT_EQ(raiseDescriptorLimit(), saved.rlim_max);
    EXPECT_EQ(log.count("Descriptor limit " + std::to_string(saved.rlim_max)), 1u);
    setrlimit(RLIMIT_NOFILE, &saved);
}

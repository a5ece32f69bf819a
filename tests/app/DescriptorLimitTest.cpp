#include "app/DescriptorLimit.h"

#include "core/Logger.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <mutex>
#include <string>

namespace {

bool loggedLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(Logger::mutex);
    for (const WebLogEntry& entry : Logger::webLog) {
        if (entry.line.find(line) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(DescriptorLimit, RaisesTheSoftLimitToTheHardOneAndSaysSoAtLevelFive) {
    Logger::setConsole(false, 5);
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
    EXPECT_TRUE(loggedLine("Descriptor limit raised from 256 to " + std::to_string(saved.rlim_max)));

    // Already at the hard limit: nothing to raise, and said so.
    EXPECT_EQ(raiseDescriptorLimit(), saved.rlim_max);
    EXPECT_TRUE(loggedLine("Descriptor limit " + std::to_string(saved.rlim_max)));
    setrlimit(RLIMIT_NOFILE, &saved);
    Logger::setConsole(false, 4);
}

#include "core/LogRepeatFilter.h"
#include "core/Logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The messages in the web log, oldest first, without clock and level label.
std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const WebLogEntry& entry : Logger::webLogEntries()) {
        out.push_back(entry.line.substr(entry.line.find("  ") + 2 + 9));
    }
    return out;
}

class LogRepeatFilterTest : public testing::Test {
protected:
    void SetUp() override {
        Logger::close();
        Logger::setConsole(false, 5);
        Logger::clearWebLog();
    }
    void TearDown() override { Logger::clearWebLog(); }

    static LogRepeatFilter::Clock::time_point at(int milliseconds) {
        return LogRepeatFilter::Clock::time_point{} + std::chrono::hours(1) + std::chrono::milliseconds(milliseconds);
    }
};

TEST_F(LogRepeatFilterTest, RepeatsAreSummarisedAtMostOnceASecond) {
    LogRepeatFilter filter;
    for (int i = 0; i < 1000; ++i) {
        filter.log(LogLevel::Error, "x too big", at(i * 3));  // 3 s of repeats
    }
    filter.flush();
    filter.flush();  // nothing left to tell
    // Every one of the 1000 is accounted for.
    EXPECT_EQ(messages(), (std::vector<std::string>{"x too big", "x too big (334 more)", "x too big (334 more)",
                                                    "x too big (331 more)"}));
}

TEST_F(LogRepeatFilterTest, ADifferentLineOrTheEndTellsThePendingCount) {
    {
        LogRepeatFilter filter;
        filter.log(LogLevel::Error, "a", at(0));
        filter.log(LogLevel::Error, "a", at(10));
        filter.log(LogLevel::Error, "a", at(20));
        filter.log(LogLevel::Debug, "a", at(30));  // another level is another line
        filter.log(LogLevel::Error, "b", at(40));
        filter.log(LogLevel::Error, "b", at(50));
    }
    EXPECT_EQ(messages(), (std::vector<std::string>{"a", "a (2 more)", "a", "b", "b (1 more)"}));
}

}  // namespace

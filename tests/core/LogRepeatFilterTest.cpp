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

TEST_F(LogRepeatFilterTest, WithRoomForSeveralLinesAlternatingLinesAreEachCounted) {
    {
        // A failing database: its step, the rollback and the worker's report of the step, over and over.
        LogRepeatFilter filter(3, std::chrono::seconds(60));
        for (int i = 0; i < 100; ++i) {
            filter.log(LogLevel::Error, "step failed", at(i * 10));
            filter.log(LogLevel::Error, "rollback", at(i * 10 + 1));
            filter.log(LogLevel::Error, "step failed", at(i * 10 + 2));
        }
        filter.log(LogLevel::Error, "a", at(2000));
        filter.log(LogLevel::Error, "b", at(2001));  // pushes the oldest line out, which tells its count
        EXPECT_EQ(messages(), (std::vector<std::string>{"step failed", "rollback", "a", "rollback (99 more)", "b"}));
    }
    EXPECT_EQ(messages().back(), "step failed (199 more)");  // the end tells what is pending
}

TEST_F(LogRepeatFilterTest, FlushDueTellsTheCountsOfLinesThatFellSilent) {
    LogRepeatFilter filter(2, std::chrono::seconds(60));
    filter.log(LogLevel::Error, "a", at(0));
    filter.log(LogLevel::Error, "a", at(1000));
    filter.log(LogLevel::Warning, "b", at(2000));
    filter.log(LogLevel::Warning, "b", at(3000));
    filter.flushDue(at(59999));  // nothing due yet
    EXPECT_EQ(messages(), (std::vector<std::string>{"a", "b"}));
    filter.flushDue(at(60000));
    EXPECT_EQ(messages(), (std::vector<std::string>{"a", "b", "a (1 more)"}));
    filter.flushDue(at(62000));
    filter.flushDue(at(200000));  // each told once
    EXPECT_EQ(messages(), (std::vector<std::string>{"a", "b", "a (1 more)", "b (1 more)"}));
    filter.log(LogLevel::Error, "a", at(200001));  // still remembered: counted, not logged
    filter.flush();
    EXPECT_EQ(messages().back(), "a (1 more)");
    EXPECT_EQ(messages().size(), 5u);
}

}  // namespace

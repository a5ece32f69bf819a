/*
 * Tests the static Logger: the text formatLine builds, the web log of indexed lines and the
 * separate console and file outputs. The web log keeps a line when its level is within the console
 * level, even if the console is switched off. Each log call takes the next index, whether or not
 * the line is kept. SetUp closes the file, silences the console and empties the web log, which
 * also restarts indexes at 0.
 */
#include "core/Logger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

class LoggerTest : public testing::Test {
protected:
    void SetUp() override {
        Logger::close();
        Logger::setConsole(false, 5);
        Logger::clearWebLog();
    }
    // TearDown repeats SetUp so that no file, console setting or web log line leaks into the next
    // test.
    void TearDown() override { SetUp(); }

    // Each row is "index|level|line|", so one string compare checks all three.
    static std::vector<std::string> rows(uint32_t since) {
        std::vector<std::string> out;
        for (const WebLogEntry& entry : Logger::webLogSince(since)) {
            out.push_back(std::to_string(entry.index) + "|" + std::to_string(entry.level) + "|" + entry.line + "|");
        }
        return out;
    }
};

TEST_F(LoggerTest, LineFormat) {
    // Pinning TZ to UTC makes the clock text the same on any machine.
    setenv("TZ", "UTC", 1);
    tzset();
    // The time is in microseconds. The text keeps milliseconds by cutting .042999 to .042, not
    // rounding it up.
    const int64_t at = 1609682709042999;  // 2021-01-03 14:05:09.042999 UTC
    struct Case {
        int level;
        const char* line;
    };
    // Levels 1 to 5 get a label padded to nine columns. Levels 0 and 6 get no label, only the two
    // spaces after the clock.
    const Case cases[] = {
        {1, "2021-01-03 14:05:09.042  ERROR    boom"}, {2, "2021-01-03 14:05:09.042  WARNING  boom"},
        {3, "2021-01-03 14:05:09.042  NOTICE   boom"}, {4, "2021-01-03 14:05:09.042  INFO     boom"},
        {5, "2021-01-03 14:05:09.042  DEBUG    boom"}, {0, "2021-01-03 14:05:09.042  boom"},
        {6, "2021-01-03 14:05:09.042  boom"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Logger::formatLine(c.level, "boom", at), c.line);
    }
    EXPECT_EQ(Logger::formatLine(4, "x", 1609459200000000), "2021-01-01 00:00:00.000  INFO     x");
}

// The console is off at level 3. The level-4 line is not kept but still takes index 2, so the held
// lines have indexes 0, 1 and 3.
TEST_F(LoggerTest, WebLogFollowsConsoleLevelNotConsoleSwitch) {
    Logger::setConsole(false, 3);
    Logger::log(3, "banner");
    Logger::log(3, "kept");
    Logger::log(4, "too verbose");
    Logger::log(1, "error kept");
    EXPECT_EQ(Logger::webLogSize(), 3u);
    EXPECT_EQ(Logger::nextWebLogIndex(), 4u);  // every call takes an index

    // A since at or past the next index is taken as stale. Everything held comes back except index
    // 0, which leaves indexes 1 and 3.
    const std::vector<std::string> all = rows(0xFFFFFFFF);  // an index from an earlier run
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].substr(0, 4), "1|3|");
    EXPECT_NE(all[0].find("NOTICE   kept|"), std::string::npos);
    EXPECT_EQ(all[1].substr(0, 4), "3|1|");
}

TEST_F(LoggerTest, LevelZeroLogsNothingButIndexesAdvance) {
    Logger::setConsole(true, 0);
    testing::internal::CaptureStdout();
    Logger::log(1, "nobody hears this");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Logger::webLogSize(), 0u);
    EXPECT_EQ(Logger::nextWebLogIndex(), 1u);
}

// With 1005 lines, the thousand newest (indexes 5 to 1004) are held. Since returns only indexes
// after its argument, so 1000 gives four lines and 1004 gives none.
TEST_F(LoggerTest, SinceSkipsTheBannerAndKeepsTheNewestThousand) {
    for (int i = 0; i < 1005; ++i) {
        Logger::log(4, "line " + std::to_string(i));
    }
    EXPECT_EQ(Logger::webLogSize(), 1000u);
    const std::vector<std::string> held = rows(0);
    ASSERT_EQ(held.size(), 1000u);  // index 0 was pushed out, and since 0 never returns it anyway
    EXPECT_EQ(held.front().substr(0, 2), "5|");
    EXPECT_EQ(held.back().substr(0, 5), "1004|");
    EXPECT_EQ(rows(1000).size(), 4u);
    EXPECT_EQ(rows(1004).size(), 0u);

    // The reset restarts indexes, so the new banner is index 0 and is skipped again.
    SetUp();
    Logger::log(4, "banner");
    Logger::log(4, "next");
    const std::vector<std::string> fresh = rows(0);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].substr(0, 4), "1|4|");
}

// The console at level 4 and the file at level 2 filter independently. The file is opened for
// appending, and after close nothing more reaches it.
TEST_F(LoggerTest, ConsoleAndFileOutputs) {
    char path[] = "/tmp/orvane-logger-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        std::ofstream existing(path);
        existing << "earlier run\n";
    }

    Logger::setConsole(true, 4);
    Logger::openFile(path, 2);
    testing::internal::CaptureStdout();
    Logger::log(2, "to both");
    Logger::log(4, "console only");
    Logger::log(5, "nowhere");
    const std::string console = testing::internal::GetCapturedStdout();
    Logger::close();
    Logger::log(1, "after close");

    EXPECT_NE(console.find("WARNING  to both\n"), std::string::npos);
    EXPECT_NE(console.find("INFO     console only\n"), std::string::npos);
    EXPECT_EQ(console.find("nowhere"), std::string::npos);

    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    const std::string file = content.str();
    EXPECT_EQ(file.rfind("earlier run\n", 0), 0u);  // appended, not truncated
    EXPECT_NE(file.find("WARNING  to both\n"), std::string::npos);
    EXPECT_EQ(file.find("console only"), std::string::npos);
    EXPECT_EQ(file.find("after close"), std::string::npos);
    std::remove(path);

    testing::internal::CaptureStderr();
    Logger::openFile("/nonexistent-dir/orvane.log", 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open logfile /nonexistent-dir/orvane.log\n");
    // isDebugEnabled becomes true only with the console on at level 5. A file that failed to open
    // does not count, and neither does a console switched off at level 5.
    EXPECT_FALSE(Logger::isDebugEnabled());
    Logger::setConsole(false, 5);
    EXPECT_FALSE(Logger::isDebugEnabled());
    Logger::setConsole(true, 5);
    EXPECT_TRUE(Logger::isDebugEnabled());
}

}  // namespace

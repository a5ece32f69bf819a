/*
 * Checks WeeklyChart, built from a local-time offset, the current time and a callback giving the
 * number of aircraft in view. It holds seven days of 24 hourly slots, the last being the local day
 * of the current time. addMessage counts each positioned message in its local hour and, on an
 * aircraft's first position of the day, stores the callback's count as that slot's aircraft. A
 * message on a later local day shifts the days by the days elapsed; toJson and timestampsJson
 * flatten the days into property trees.
 */
#include "tracking/WeeklyChart.h"

#include "tracking/TrackingTestSupport.h"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

namespace {

constexpr int32_t kOffset = 3600;  // local time one hour ahead of UTC
constexpr int64_t kDay = 86400;
// Local midnight of 2026-02-10 in Unix seconds.
constexpr int64_t kToday = kFeb10 - kOffset;

struct WeeklyChartTest : ::testing::Test {
    uint32_t inView = 0;
    // Created at local noon; the callback reads inView, so a test sets it before the message whose
    // sighting should record it.
    WeeklyChart chart{kOffset, kToday + 12 * 3600, [this] { return inView; }};

    // Downlink format 17, type code 11, with both position fields set: a message the chart counts.
    void position(uint32_t address, int64_t unixSeconds) {
        chart.addMessage(*positioned(decoded(17, address, unixSeconds, 11), 34.7, 32.9));
    }
    uint32_t messages(int day, int hour) const { return chart.days()[day].hours[hour].messages; }
    uint32_t aircraft(int day, int hour) const { return chart.days()[day].hours[hour].aircraft; }
};

TEST_F(WeeklyChartTest, StartsWithSevenDaysEndingToday) {
    for (int d = 0; d < WeeklyChart::kDays; ++d) {
        // dayStart is in local seconds: kToday plus the 3600 s offset is kFeb10, and each earlier
        // day is one kDay less.
        EXPECT_EQ(chart.days()[d].dayStart, kFeb10 - (6 - d) * kDay);
    }
}

TEST_F(WeeklyChartTest, CountsPositionsInTheirLocalHourAndAircraftInViewOncePerDay) {
    inView = 4;
    position(0x111111, kToday + 10 * 3600 + 5);
    inView = 9;
    position(0x111111, kToday + 10 * 3600 + 50);                       // already seen today: keeps 4
    chart.addMessage(*decoded(4, 0x222222, kToday + 10 * 3600 + 60));  // no position: ignored
    EXPECT_EQ(messages(6, 10), 2u);
    EXPECT_EQ(aircraft(6, 10), 4u);
    // The last second of the local day still falls in today's hour 23, and a new address takes the
    // current inView of 9.
    position(0x333333, kToday + 23 * 3600 + 3599);
    EXPECT_EQ(messages(6, 23), 1u);
    EXPECT_EQ(aircraft(6, 23), 9u);
}

TEST_F(WeeklyChartTest, RollsOverByTheDaysElapsedAndNeverIndexesOutsideToday) {
    struct Case {
        const char* what;
        int64_t at;          // Unix seconds of the second position
        int64_t todayStart;  // local seconds of the last day afterwards
        int oldDayIndex;     // where the first day's count went; -1: gone
        int hour;            // slot of today that the second position counts in; -1: not counted
    };
    // The first position falls at local 03:00 of day 6. A later day moves it back by the days
    // elapsed, so seven days or more drop it. A message before today is not counted and moves
    // nothing.
    const Case cases[] = {
        {"same day", kToday + 5 * 3600, kFeb10, 6, 5},
        {"next local midnight", kToday + kDay, kFeb10 + kDay, 5, 0},
        {"three days later", kToday + 3 * kDay + 7200, kFeb10 + 3 * kDay, 3, 2},
        {"six days later", kToday + 6 * kDay, kFeb10 + 6 * kDay, 0, 0},
        {"a week later", kToday + 7 * kDay + 3600, kFeb10 + 7 * kDay, -1, 1},
        {"forty days later", kToday + 40 * kDay + 3600 * 23, kFeb10 + 40 * kDay, -1, 23},
        {"clock set back", kToday - 1, kFeb10, 6, -1},
        {"clock set back a year", kToday - 365 * kDay, kFeb10, 6, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inView = 1;
        WeeklyChart fresh{kOffset, kToday + 12 * 3600, [this] { return inView; }};
        fresh.addMessage(*positioned(decoded(17, 0xAAAAAA, kToday + 3 * 3600, 11), 34.7, 32.9));
        inView = 2;
        fresh.addMessage(*positioned(decoded(17, 0xAAAAAA, c.at, 11), 34.7, 32.9));
        const auto& days = fresh.days();
        EXPECT_EQ(days[6].dayStart, c.todayStart);
        for (int d = 0; d < WeeklyChart::kDays; ++d) {
            EXPECT_EQ(days[d].dayStart, c.todayStart - (6 - d) * kDay);
        }
        uint32_t total = 0;
        for (const auto& day : days) {
            for (const auto& slot : day.hours) {
                total += slot.messages;
            }
        }
        // Only the first position, if kept, and the second, if counted, add to the total.
        EXPECT_EQ(total, (c.oldDayIndex >= 0 ? 1u : 0u) + (c.hour >= 0 ? 1u : 0u));
        if (c.oldDayIndex >= 0) {
            EXPECT_GE(days[c.oldDayIndex].hours[3].messages, 1u);
        }
        if (c.hour >= 0) {
            EXPECT_GE(days[6].hours[c.hour].messages, 1u);
            // A new day forgets who was seen: the aircraft counts again.
            if (c.todayStart != kFeb10) {
                EXPECT_EQ(days[6].hours[c.hour].aircraft, 2u);
            }
        }
    }
}

TEST_F(WeeklyChartTest, JsonHas168SlotsDayMajorAndTheDayStarts) {
    position(0x111111, kToday + 7 * 3600);
    boost::property_tree::ptree stats;
    WeeklyChart::toJson(chart.days(), stats);
    // Seven days of 24 slots, day-major: entry 6 * 24 + 7 is today's hour 7, with x the hour and y
    // the day.
    ASSERT_EQ(stats.size(), 168u);
    auto it = stats.begin();
    std::advance(it, 6 * 24 + 7);
    EXPECT_EQ(it->second.get<std::string>("x"), "7");
    EXPECT_EQ(it->second.get<std::string>("y"), "6");
    EXPECT_EQ(it->second.get<std::string>("value"), "1");
    // inView stayed 0 in this fixture, so the slot's aircraft count is 0.
    EXPECT_EQ(it->second.get<std::string>("aircrafts"), "0");
    boost::property_tree::ptree timestamps;
    WeeklyChart::timestampsJson(chart.days(), timestamps);
    ASSERT_EQ(timestamps.size(), 7u);
    // The last timestamp is today's dayStart.
    EXPECT_EQ(timestamps.back().second.data(), std::to_string(kFeb10));
}

}  // namespace

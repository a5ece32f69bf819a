/*
 * Tests MonthlyChart, which keeps one message row and one aircraft row per day of the current
 * local month, sized and stamped from the injected clock and UTC offset. addMessage counts each
 * decoded message under its day and under its format's class. Each aircraft is counted once per
 * day, in the highest class it reached that day. The fixture's clock reads `now`, so a test moves
 * into a new month by changing `now` before feeding.
 */
#include "tracking/MonthlyChart.h"

#include "tracking/TrackingTestSupport.h"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

namespace {

constexpr int64_t kDay = 86400;
// With offset 0 the first row is stamped kFeb1, so kFeb1 is a day start and kMar1 falls 28 days
// after it.
constexpr int64_t kFeb1 = kFeb10 - 9 * kDay;
constexpr int64_t kMar1 = kFeb1 + 28 * kDay;

struct MonthlyChartTest : ::testing::Test {
    int64_t now = kFeb10 + 3600;
    // The first argument is the UTC offset in seconds; the clock stands one hour into the tenth
    // day.
    MonthlyChart chart{0, [this] { return at(now); }};

    const MonthlyChart::DayCounts& messages(size_t day) const { return chart.rows().messages.at(day); }
    const MonthlyChart::DayCounts& aircraft(size_t day) const { return chart.rows().aircraft.at(day); }
};

TEST_F(MonthlyChartTest, HasOneElementPerDayOfTheLocalMonth) {
    ASSERT_EQ(chart.rows().messages.size(), 28u);
    ASSERT_EQ(chart.rows().aircraft.size(), 28u);
    EXPECT_EQ(messages(0).ts, kFeb1);
    EXPECT_EQ(messages(27).ts, kFeb1 + 27 * kDay);
    // An hour east of UTC, 23:30 UTC on the last of January is already February.
    MonthlyChart east{3600, [] { return at(kFeb1 - 1800); }};
    EXPECT_EQ(east.rows().messages.size(), 28u);
    EXPECT_EQ(east.rows().messages[0].ts, kFeb1);
}

TEST_F(MonthlyChartTest, AnAircraftEndsTheDayInItsHighestClass) {
    const int64_t t = kFeb10 + 100;
    // Format 4 counts as Mode S, 17 and 19 as ADS-B, and 18 as MLAT. 0x123456 climbs to MLAT, so
    // the day ends with one MLAT aircraft, one ADS-B aircraft (0x654321) and no Mode S aircraft,
    // while the message counts are 2, 2 and 1.
    chart.addMessage(*decoded(4, 0x123456, t));
    chart.addMessage(*decoded(17, 0x123456, t + 1));
    chart.addMessage(*decoded(18, 0x123456, t + 2));
    chart.addMessage(*decoded(4, 0x123456, t + 3));  // never moves down
    chart.addMessage(*decoded(19, 0x654321, t + 4));
    EXPECT_EQ(aircraft(9).modes, 0u);
    EXPECT_EQ(aircraft(9).adsb, 1u);
    EXPECT_EQ(aircraft(9).mlat, 1u);
    EXPECT_EQ(messages(9).modes, 2u);
    EXPECT_EQ(messages(9).adsb, 2u);
    EXPECT_EQ(messages(9).mlat, 1u);
    // The next day counts the same aircraft anew.
    chart.addMessage(*decoded(4, 0x123456, t + kDay));
    EXPECT_EQ(aircraft(10).modes, 1u);
}

TEST_F(MonthlyChartTest, TheFirstSecondOfTheNextMonthStartsANewMonth) {
    chart.addMessage(*decoded(17, 0x123456, kFeb10));
    now = kMar1;
    // With the clock in March the rows are rebuilt with 31 days and February's count is dropped,
    // so the one March message is the whole total.
    chart.addMessage(*decoded(17, 0x123456, kMar1));
    ASSERT_EQ(chart.rows().messages.size(), 31u);
    EXPECT_EQ(messages(0).ts, kMar1);
    EXPECT_EQ(messages(0).adsb, 1u);
    EXPECT_EQ(aircraft(0).adsb, 1u);
    uint32_t total = 0;
    for (const auto& day : chart.rows().messages) {
        total += day.adsb;
    }
    EXPECT_EQ(total, 1u);
}

TEST_F(MonthlyChartTest, AMessageOutsideTheClocksMonthIsNotCountedAndWipesNothing) {
    chart.addMessage(*decoded(17, 0x123456, kFeb10));
    // Neither stamp is in the clock's month, so both are dropped without resizing the rows or
    // clearing day 9.
    chart.addMessage(*decoded(17, 0x123456, kFeb1 - 1));  // last second of January
    chart.addMessage(*decoded(17, 0x123456, kMar1 + 5));  // stamped ahead of the clock
    ASSERT_EQ(chart.rows().messages.size(), 28u);
    EXPECT_EQ(messages(9).adsb, 1u);
    uint32_t total = 0;
    for (const auto& day : chart.rows().messages) {
        total += day.adsb + day.modes + day.mlat;
    }
    EXPECT_EQ(total, 1u);
}

TEST_F(MonthlyChartTest, JsonHasTheMessageAndAircraftRows) {
    chart.addMessage(*decoded(18, 0x123456, kFeb10));
    boost::property_tree::ptree tree;
    MonthlyChart::toJson(chart.rows(), tree);
    ASSERT_EQ(tree.get_child("msgs").size(), 28u);
    ASSERT_EQ(tree.get_child("aircrafts").size(), 28u);
    auto day = tree.get_child("aircrafts").begin();
    std::advance(day, 9);
    // Values come out as strings: day 9 is stamped kFeb10, and its one format-18 message counts as
    // MLAT.
    EXPECT_EQ(day->second.get<std::string>("ts"), std::to_string(kFeb10));
    EXPECT_EQ(day->second.get<std::string>("mlat"), "1");
    EXPECT_EQ(day->second.get<std::string>("adsb"), "0");
}

}  // namespace

/*
 * Keeps per-day message and aircraft counts for the current local month, split into ADS-B, Mode S
 * and MLAT. Each message is placed by its receive time plus the fixed UTC offset. The rows are
 * rebuilt only when the clock has moved into another month. A per-day address map records each
 * aircraft's class, so the aircraft is counted once a day in its highest class; the map is emptied
 * whenever the day index changes.
 */
#include "tracking/MonthlyChart.h"

#include "codec/ModesData.h"
#include "tracking/ReplyTree.h"

#include <boost/property_tree/ptree.hpp>

#include <string>

using boost::property_tree::ptree;

MonthlyChart::MonthlyChart(int32_t utcOffset, WallClock clock) : utcOffset_(utcOffset), clock_(std::move(clock)) {
    resetMonth();
}

void MonthlyChart::resetMonth() {
    int days = 0;
    monthOf(unixSecondsOf(clock_) + utcOffset_, monthStart_, days);
    // assign both sizes the rows to the month's length and zeroes every count. The aircraft rows
    // are then a copy with the same midnights.
    rows_.messages.assign(size_t(days), DayCounts{});
    for (int i = 0; i < days; ++i) {
        rows_.messages[size_t(i)].ts = monthStart_ + i * kSecondsPerDay;
    }
    rows_.aircraft = rows_.messages;
    todaysAircraft_.clear();
    currentDay_ = 0;
}

void MonthlyChart::addMessage(const ModesData& data) {
    // The receive time is read as 32-bit unsigned Unix seconds before the offset is added.
    const int64_t local = int64_t(uint32_t(data.receiveTime)) + utcOffset_;
    const auto inMonth = [this, local] {
        const int64_t seconds = local - monthStart_;
        return seconds >= 0 && seconds < int64_t(rows_.messages.size()) * kSecondsPerDay;
    };
    if (!inMonth()) {
        // Only a new month on the clock rebuilds the rows: a message stamped
        // outside it (a clock set back, the last second of the previous month)
        // must not wipe the month's counts.
        int64_t clockMonthStart = 0;
        int days = 0;
        monthOf(unixSecondsOf(clock_) + utcOffset_, clockMonthStart, days);
        if (clockMonthStart != monthStart_) {
            resetMonth();
        }
        if (!inMonth()) {
            return;
        }
    }
    // Example: with monthStart_ at midnight of the 1st, a message 1.5 days later gives day 1.
    const uint32_t day = uint32_t((local - monthStart_) / kSecondsPerDay);
    // The day set holds only the current day, so moving to another day index starts it empty.
    if (day != currentDay_) {
        todaysAircraft_.clear();
        currentDay_ = day;
    }
    countAircraft(day, data);
    ++countOf(rows_.messages[day], classOf(data));
}

MonthlyChart::AircraftClass MonthlyChart::classOf(const ModesData& data) {
    if (data.df == 17 || data.df == 19) {
        return ClassAdsb;
    }
    return data.df == 18 ? ClassMlat : ClassModeS;
}

uint32_t& MonthlyChart::countOf(DayCounts& counts, AircraftClass aircraftClass) {
    switch (aircraftClass) {
    case ClassAdsb:
        return counts.adsb;
    case ClassMlat:
        return counts.mlat;
    default:
        return counts.modes;
    }
}

void MonthlyChart::countAircraft(uint32_t day, const ModesData& data) {
    DayCounts& counts = rows_.aircraft[day];
    const AircraftClass now = classOf(data);
    const auto found = todaysAircraft_.tryEmplace(data.address, now);
    if (found.second) {
        ++countOf(counts, now);
        return;
    }
    AircraftClass& known = *found.first;
    // An aircraft keeps its highest class of the day and never moves down.
    if (now > known) {
        uint32_t& old = countOf(counts, known);
        // The check keeps the unsigned count from wrapping below zero.
        if (old > 0) {
            --old;
        }
        ++countOf(counts, now);
        known = now;
    }
}

void MonthlyChart::toJson(const Rows& rows, ptree& tree) {
    daysJson(rows.messages, addChild(tree, "msgs"));
    daysJson(rows.aircraft, addChild(tree, "aircrafts"));
}

void MonthlyChart::daysJson(const std::vector<DayCounts>& row, ptree& tree) {
    for (const DayCounts& counts : row) {
        ptree& item = addChild(tree, std::string());
        addValue(item, "ts", std::to_string(counts.ts));
        addValue(item, "adsb", std::to_string(counts.adsb));
        addValue(item, "modes", std::to_string(counts.modes));
        addValue(item, "mlat", std::to_string(counts.mlat));
    }
}

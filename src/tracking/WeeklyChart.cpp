/*
 * Counts position messages per local hour over the last seven days, with today last. addMessage
 * measures the receive time from today's local midnight, rolls the days forward when it is past
 * that day, and passes the seconds to countAircraft, which records the aircraft in view only on an
 * address's first position of the day.
 */
#include "tracking/WeeklyChart.h"

#include "codec/ModesData.h"
#include "tracking/ReplyTree.h"
#include "tracking/LocalTime.h"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <string>

using boost::property_tree::ptree;

WeeklyChart::WeeklyChart(int32_t utcOffset, int64_t nowUnixSeconds, AircraftInView aircraftInView)
    : utcOffset_(utcOffset), aircraftInView_(std::move(aircraftInView)) {
    // Day i starts 6 - i days before today, so index 6 is today.
    const int64_t today = dayStartOf(nowUnixSeconds + utcOffset);
    for (int i = 0; i < kDays; ++i) {
        days_[i].dayStart = today - (kDays - 1 - i) * kSecondsPerDay;
    }
}

void WeeklyChart::addMessage(const ModesData& data) {
    if (!data.has(FieldLat) || !data.has(FieldLon)) {
        return;
    }
    // The receive time is read as unsigned 32-bit seconds, shifted to local time and measured from
    // today's midnight.
    int64_t seconds = int64_t(uint32_t(data.receiveTime)) + utcOffset_ - days_.back().dayStart;
    if (seconds < 0) {
        // Before today (a clock set back): there is no slot for it.
        return;
    }
    if (seconds >= kSecondsPerDay) {
        // Example: 90000 seconds gives elapsed 1, so one day rolls and 3600 seconds are left, hour
        // 1 of the new today.
        const int64_t elapsed = seconds / kSecondsPerDay;
        rollDays(elapsed);
        seconds -= elapsed * kSecondsPerDay;
    }
    countAircraft(data, seconds);
}

void WeeklyChart::rollDays(int64_t count) {
    // After a silence of a week or more every day is new.
    const int64_t today = days_.back().dayStart + count * kSecondsPerDay;
    // Rotating left drops the oldest rolled days; the freed tail slots are reset and dated
    // backwards from the new today.
    const int64_t rolled = std::min<int64_t>(count, kDays);
    std::rotate(days_.begin(), days_.begin() + rolled, days_.end());
    for (int64_t i = 0; i < rolled; ++i) {
        Day& day = days_[kDays - 1 - i];
        day = Day{};
        day.dayStart = today - i * kSecondsPerDay;
    }
    seenToday_.clear();
}

void WeeklyChart::countAircraft(const ModesData& data, int64_t secondsIntoToday) {
    HourSlot& slot = days_.back().hours[secondsIntoToday / 3600];
    ++slot.messages;
    // The second of tryEmplace is true only for an address not yet seen today, so each aircraft
    // sets a slot's in-view count once a day.
    if (seenToday_.tryEmplace(data.address, true).second) {
        slot.aircraft = aircraftInView_ ? aircraftInView_() : 0;
    }
}

void WeeklyChart::timestampsJson(const Days& days, ptree& tree) {
    for (const Day& day : days) {
        addValue(tree, std::string(), std::to_string(day.dayStart));
    }
}

void WeeklyChart::toJson(const Days& days, ptree& tree) {
    for (int d = 0; d < kDays; ++d) {
        for (int h = 0; h < 24; ++h) {
            const HourSlot& slot = days[d].hours[h];
            ptree& item = addChild(tree, std::string());
            addValue(item, "x", std::to_string(h));
            addValue(item, "y", std::to_string(d));
            addValue(item, "value", std::to_string(slot.messages));
            addValue(item, "aircrafts", std::to_string(slot.aircraft));
        }
    }
}

#pragma once

#include "core/FlatAddressMap.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <array>
#include <cstdint>
#include <functional>

class ModesData;

// The last 7 local days by 24 hours: position messages, and the aircraft in
// view when a new aircraft of the day sent its first position in that hour.
class WeeklyChart {
public:
    static constexpr int kDays = 7;

    struct HourSlot {
        uint32_t aircraft = 0;
        uint32_t messages = 0;
    };
    struct Day {
        int64_t dayStart = 0;  // local seconds of the day's midnight
        std::array<HourSlot, 24> hours{};
    };
    // Oldest first; the last one is today.
    using Days = std::array<Day, kDays>;
    // The number of aircraft heard recently, of every class.
    using AircraftInView = std::function<uint32_t()>;

    WeeklyChart(int32_t utcOffset, int64_t nowUnixSeconds, AircraftInView aircraftInView);

    // Every decoded message; only positions count.
    void addMessage(const ModesData& data);
    void countAircraft(const ModesData& data, int64_t secondsIntoToday);
    // A hint ahead of addMessage: the cache fetches the address's day-set slot.
    void prefetch(uint32_t address) const { seenToday_.prefetch(address); }

    const Days& days() const { return days_; }

    // "timestamps": the day starts, oldest first.
    static void timestampsJson(const Days& days, boost::property_tree::ptree& tree);
    // "stats": 168 slots, day-major.
    static void toJson(const Days& days, boost::property_tree::ptree& tree);

private:
    void rollDays(int64_t count);

    int32_t utcOffset_;
    Days days_;
    FlatAddressMap<bool> seenToday_;
    AircraftInView aircraftInView_;
};

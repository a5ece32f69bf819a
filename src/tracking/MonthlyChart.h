#pragma once

#include "core/FlatAddressMap.h"

#include "tracking/LocalTime.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <vector>

class ModesData;

// One row per day of the current local month: messages, and distinct aircraft
// in their highest class of the day, each split into ADS-B, Mode S and MLAT.
class MonthlyChart {
public:
    struct DayCounts {
        int64_t ts = 0;  // local seconds of the day's midnight
        uint32_t adsb = 0;
        uint32_t modes = 0;
        uint32_t mlat = 0;
    };
    struct Rows {
        std::vector<DayCounts> messages;
        std::vector<DayCounts> aircraft;
    };

    MonthlyChart(int32_t utcOffset, WallClock clock);

    // Rebuilds the rows, all zero, for the month of the clock's local date.
    void resetMonth();

    // Every decoded message.
    void addMessage(const ModesData& data);
    void countAircraft(uint32_t day, const ModesData& data);
    // A hint ahead of addMessage: the cache fetches the address's day-set slot.
    void prefetch(uint32_t address) const { todaysAircraft_.prefetch(address); }

    const Rows& rows() const { return rows_; }

    // "msgs" and "aircrafts".
    static void toJson(const Rows& rows, boost::property_tree::ptree& tree);
    static void daysJson(const std::vector<DayCounts>& row, boost::property_tree::ptree& tree);

private:
    enum AircraftClass : uint8_t { ClassModeS = 0, ClassAdsb = 1, ClassMlat = 2 };

    static AircraftClass classOf(const ModesData& data);
    static uint32_t& countOf(DayCounts& counts, AircraftClass aircraftClass);

    int32_t utcOffset_;
    WallClock clock_;
    uint32_t currentDay_ = 0;
    Rows rows_;
    FlatAddressMap<AircraftClass> todaysAircraft_;
    int64_t monthStart_ = 0;
};

#pragma once

#include "core/AngleAverageFilter.h"
#include "core/IntAverageFilter.h"
#include "tracking/AircraftTrack.h"
#include "tracking/DbRecordMap.h"
#include "tracking/FlightStatistics.h"
#include "tracking/ItemMap.h"
#include "tracking/TimedValue.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

struct AircraftContext;
struct CountryRange;
class AircraftRecord;
struct Message;
class ModesData;

// One aircraft as the web side sees it: its current values, each stamped with
// the table epoch of its last change, its track and its current flight.
class StatsAircraft {
public:
    StatsAircraft(const Message& message, const ModesData& data, uint64_t epoch, const AircraftContext& context);

    void update(const Message& message, const ModesData& data, uint64_t epoch);
    // Asks the cache for the whole aircraft ahead of an update, for writing.
    void prefetch() const {
        const char* bytes = reinterpret_cast<const char*>(this);
        for (size_t offset = 0; offset < sizeof(StatsAircraft); offset += 64) __builtin_prefetch(bytes + offset, 1);
    }
    // Once per new second: silence, then the close of the flight.
    void expire(uint32_t now, uint64_t epoch);
    void resetFlight();

    // Fills one aircraft object with what changed after the client's epoch.
    void toJson(AircraftRecord& record, bool withTrack, uint64_t clientEpoch, uint64_t tableEpoch, uint32_t now,
                uint64_t trackSince);
    std::string icaoText() const;

    // Database fields from the recording worker; dropped while the flight is closed.
    void setDbRecord(const AircraftDbRecord& record, uint64_t epoch);
    void setRoute(std::string route, uint64_t epoch);
    void setFlightOpen(int64_t flightId);

    uint32_t address() const { return address_; }
    // Time of the last message, kept through a flight reset: removal and the
    // recent-aircraft counts age from it.
    uint32_t lastMessageTime() const { return lastMessageTime_; }
    // The first message of the current flight.
    uint32_t firstSeen() const { return firstSeen_; }
    bool isFlightClosed() const { return flightClosed_.value; }
    bool isMlat() const { return mlat_.value; }
    bool isAdsb() const { return adsb_.value; }

    AircraftTrack& track() { return track_; }
    FlightStatistics& flightStatistics() { return flight_; }
    ItemMap& items() { return items_; }

private:
    void updateSignal(uint8_t signal, uint64_t epoch, uint32_t now);
    void updatePosition(float lat, float lon, uint64_t epoch, uint32_t now);
    void updateItems(const ModesData& data, uint64_t epoch);
    void updateDerived(const ModesData& data, uint64_t epoch);
    void updateHeading(const ModesData& data, uint64_t epoch, uint32_t now);
    void updateTemperature(const ModesData& data, uint64_t epoch, uint32_t now);
    void updateWind(const ModesData& data, uint64_t epoch, uint32_t now);
    // Hands every value of the current flight to `visit`, with its key, in the
    // order of the JSON object: the one list that the reset and the writer use.
    template <typename Visit>
    void visitFlight(Visit&& visit);
    bool isFreshItem(int item, uint32_t now) const;
    void setItemFloat(int item, float value, uint64_t epoch, uint32_t now);
    void setItemInt(int item, int32_t value, uint64_t epoch, uint32_t now);

    uint32_t address_;
    const AircraftContext& context_;
    DbRecordMap dbFields_;
    TimedValue<int32_t> squawk_;
    TimedValue<float> trackAngle_;
    TimedValue<float> altitude_;
    TimedValue<float> groundSpeed_;
    TimedValue<float> verticalRate_;
    TimedValue<float> azimuth_;
    TimedValue<float> distance_;
    TimedValue<float> latitude_;
    TimedValue<float> longitude_;
    TimedValue<bool> onGround_;
    uint8_t signalCount_ = 0;
    uint8_t signalNext_ = 0;
    uint16_t signalSum_ = 0;  // of the ring, kept as it turns
    std::array<uint8_t, 10> signals_{};
    TimedValue<int32_t> signalLevel_;
    uint32_t firstSeen_;
    TimedValue<uint32_t> lastSeen_;
    TimedValue<int32_t> messageCount_;
    TimedValue<bool> adsb_;
    TimedValue<bool> mlat_;
    uint32_t lastMlatTime_ = 0;
    AircraftTrack track_;
    TimedValue<bool> flightClosed_;
    TimedValue<bool> silent_;
    uint64_t firstSeenEpoch_;
    // The epoch of the last close: a client from before it that polls once the
    // next flight has begun never had the "R", and still holds what the reset
    // cleared.
    uint64_t closedEpoch_ = 0;
    ItemMap items_;
    // Made by the first airspeed or heading: most aircraft never send one.
    struct AirDataFilters {
        IntAverageFilter airspeed;
        AngleAverageFilter heading;
    };
    AirDataFilters& airDataFilters();
    int filteredAirspeed() const { return airData_ ? airData_->airspeed.value() : 0; }
    std::unique_ptr<AirDataFilters> airData_;
    TimedText route_;
    TimedText callsign_;
    TimedText sourceLabel_;
    TimedText countryFlag_;
    TimedText country_;
    TimedValue<float> declination_;
    FlightStatistics flight_;
    const CountryRange* countryRange_;  // the address never changes: looked up once
    uint32_t lastMessageTime_;
    // Every database field this aircraft was ever given, one bit each: what a
    // client from before a close may still hold.
    using DbFieldMask = uint32_t;
    static_assert(DbFieldCount <= std::numeric_limits<DbFieldMask>::digits, "a bit for every database field");
    DbFieldMask givenDbFields_ = 0;
};

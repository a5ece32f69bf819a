#pragma once

#include "tracking/AircraftContext.h"
#include "tracking/AircraftRecord.h"
#include "core/WallClock.h"
#include "tracking/LocalTime.h"
#include "tracking/DbRecordMap.h"

#include <boost/property_tree/ptree_fwd.hpp>

class JsonFragments;

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct Message;
class ModesData;
class StatsAircraft;

// Every aircraft heard, for the web side and the recording of flights. The
// main thread feeds it, the web poll thread reads it, the recording worker
// writes database fields, flight ids and routes back; all under one mutex.
// Values are stamped with the change epoch, which only grows, so a client
// that sends back the epoch of its last reply gets only what changed since.
class AircraftTable {
public:
    // The recording queue may be null: then nothing is looked up or recorded.
    AircraftTable(AircraftTableSettings settings, AirInfoQueue* recording,
                  WallClock clock = std::chrono::system_clock::now);
    ~AircraftTable();

    void handleMessage(const Message& message, const ModesData& data);
    // At stop: every open flight goes to the recording worker in one batch, every aircraft goes.
    void flush();

    // The recording worker's writes. An unknown address does nothing.
    void setDbRecord(uint32_t address, AircraftDbRecord record);
    void setRoute(uint32_t address, std::string route);
    // A plain lookup: no expiry pass and no new epoch, as the worker opens a flight.
    // False when the aircraft has gone, its flight has closed or one is open
    // already: the caller then ends the new row.
    bool setFlightOpen(uint32_t address, int64_t flightId);

    // What a reply on the aircraft shows, taken under the lock together with
    // the epoch it carries, so no change falls between two replies.
    struct FlightsSnapshot {
        uint64_t epoch = 0;
        std::vector<AircraftRecord> records;  // only aircraft with something to send
        size_t trackPoints = 0;
    };
    FlightsSnapshot snapshot(bool withTrack, uint64_t clientEpoch, uint32_t requestedAddress, uint64_t trackSince);

    // "epoch" and "flights": the aircraft that changed after the client's epoch.
    // The selected aircraft also gets its track points from `trackSince` on.
    // "flights" is written as JSON text into `fragments` after the lock is released.
    void flightsJson(boost::property_tree::ptree& reply, JsonFragments& fragments, bool withTrack, uint64_t clientEpoch,
                     uint32_t requestedAddress, uint64_t trackSince);
    // The flight profile of one aircraft and "epoch"; nothing for an unknown one.
    // Its points are chosen under the lock and written after it is released.
    void profileJson(uint32_t address, uint64_t trackSince, boost::property_tree::ptree& reply,
                     JsonFragments& fragments);

    // Aircraft heard within the last 19 s, by class.
    void countRecentAircraft(int& modeS, int& adsb, int& mlat);

    size_t size();
    uint64_t epoch();

    // With the mutex held by the caller.
    void expire(uint32_t now);
    StatsAircraft* find(uint32_t address);
    std::mutex& mutex() { return mutex_; }

private:
    AircraftContext context_;
    WallClock clock_;
    uint32_t clockNow() const { return uint32_t(unixSecondsOf(clock_)); }
    std::unordered_map<uint32_t, std::unique_ptr<StatsAircraft>> aircraft_;
    uint32_t lastExpiry_ = 0;
    uint64_t epoch_ = 0;
    std::mutex mutex_;
};

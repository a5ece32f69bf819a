#pragma once

#include "core/FlatAddressMap.h"
#include "core/ForwardSecond.h"
#include "tracking/AircraftContext.h"
#include "tracking/AircraftWriteBack.h"
#include "tracking/AircraftRecordList.h"
#include "core/Mutex.h"
#include "core/WallClock.h"
#include "tracking/FlightProfile.h"
#include "tracking/LocalTime.h"
#include "tracking/RecentAircraftCounts.h"
#include "tracking/DbRecordMap.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
    // A hint ahead of handleMessage: the cache fetches the aircraft, which the
    // steps before the table's turn leave time to arrive.
    void prefetch(uint32_t address);
    // At stop: every open flight goes to the recording worker in one batch, every aircraft goes.
    void flush();

    // The recording worker's writes. An unknown address does nothing.
    void setDbRecord(uint32_t address, AircraftDbRecord record);
    void setRoute(uint32_t address, std::string route);
    // The row of the flight first heard at `firstHeard`, taken only by that
    // flight while it lasts. A plain lookup (no new epoch), but a flight
    // whose silence has passed the expiry time is closed first, with an expiry
    // pass, so its close goes at once rather than at the next message.
    NewFlightRow setFlightOpen(uint32_t address, uint32_t firstHeard, int64_t flightId);
    std::optional<uint32_t> flightStart(uint32_t address);

    // What a reply on the aircraft shows, taken under the lock together with
    // the epoch it carries, so no change falls between two replies.
    struct FlightsSnapshot {
        uint64_t epoch = 0;
        // Only aircraft with something to send, in table order. A large table
        // is gathered in parts side by side, and its text written so too.
        std::vector<AircraftRecordList> parts;
        size_t size() const {
            size_t records = 0;
            for (const AircraftRecordList& part : parts) records += part.size();
            return records;
        }
    };
    // The aircraft that changed after the client's epoch; the selected aircraft
    // also gets its track points from `trackSince` on.
    FlightsSnapshot snapshot(bool withTrack, uint64_t clientEpoch, uint32_t requestedAddress, uint64_t trackSince);

    // The flight profile of one aircraft from `trackSince` on, with the epoch;
    // none for an unknown aircraft. Its points are chosen under the lock, and
    // the reply is written after it is released.
    struct ProfileSnapshot {
        uint64_t epoch = 0;
        FlightProfile profile;
    };
    std::optional<ProfileSnapshot> profile(uint32_t address, uint64_t trackSince);

    // Aircraft heard within the last 19 s whose flight is open, by class; kept
    // as the aircraft change, so reading them costs the same at any size.
    void countRecentAircraft(int& modeS, int& adsb, int& mlat);
    // Every aircraft, under the lock.
    void forEachAircraft(const std::function<void(const StatsAircraft&)>& visit);

    // The recording worker's handle for the writes above; closed when the table goes.
    std::shared_ptr<AircraftWriteBack> writeBack() const { return writeBack_; }

    size_t size();
    uint64_t epoch();
    // Whether the aircraft's flight has its Flights row: the worker has opened it.
    bool hasOpenFlight(uint32_t address);

private:
    void expire(uint32_t now) REQUIRES(mutex_);
    struct Entry {
        std::unique_ptr<StatsAircraft> aircraft;
        RecentAircraftCounts::Mark recent;
    };

    // Where an aircraft's entry is, by address: the node map below keeps the
    // order of the replies, and finding a node there costs two memory accesses
    // where this flat index costs one, once per message.
    struct Located {
        Entry* entry;
        StatsAircraft* aircraft;
    };
    Located* locate(uint32_t address) REQUIRES(mutex_) { return index_.find(address); }

    StatsAircraft* find(uint32_t address) REQUIRES(mutex_);
    // Counts the aircraft where its last message and its class now put it.
    void recount(Entry& entry) REQUIRES(mutex_);
    uint32_t clockNow() const { return uint32_t(unixSecondsOf(clock_)); }

    AircraftContext context_;
    WallClock clock_;
    Mutex mutex_;
    std::unordered_map<uint32_t, Entry> aircraft_ GUARDED_BY(mutex_);
    FlatAddressMap<Located> index_ GUARDED_BY(mutex_);
    RecentAircraftCounts recent_ GUARDED_BY(mutex_);
    ForwardSecond expirySecond_ GUARDED_BY(mutex_);
    uint64_t epoch_ GUARDED_BY(mutex_) = 0;
    // The size of the last reply's lists, for the next one's room.
    size_t lastEntries_ GUARDED_BY(mutex_) = 0;
    size_t lastTextBytes_ GUARDED_BY(mutex_) = 0;
    std::shared_ptr<AircraftWriteBack> writeBack_;
};

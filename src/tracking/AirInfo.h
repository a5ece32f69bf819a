#pragma once

#include "tracking/AirInfoQueue.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

class AircraftTable;
class BaseStationDb;

// The recording worker: one thread that does all database work, so that the
// main thread, which feeds the aircraft table, never waits on a database. It
// looks aircraft up (adding them and opening their flights), looks routes up
// in the flight-routes database and writes the summaries of ended flights.
class AirInfo : public AirInfoQueue {
public:
    // Lookups waiting beyond this many are dropped (the next message of the
    // aircraft asks again); closing flights is never dropped.
    static constexpr size_t kMaxQueuedLookups = 10000;
    // At stop the worker works off its queue for at most this long, so a
    // database locked by another program cannot hold the shut-down.
    static constexpr std::chrono::seconds kDrainLimit{30};
    static constexpr std::chrono::milliseconds kIdleWait{100};

    // The database may be null (no recording); an empty routes path means no
    // route lookups.
    AirInfo(BaseStationDb* db, std::string flightRouteDbFile, std::chrono::milliseconds drainLimit = kDrainLimit);
    ~AirInfo() override;
    AirInfo(const AirInfo&) = delete;
    AirInfo& operator=(const AirInfo&) = delete;

    // The table is made with this queue, so it is handed over afterwards.
    void setAircraftTable(AircraftTable* table) { table_ = table; }

    void start();
    // Works off the queue (within the drain limit), then ends the thread.
    void stop();

    void queueAircraftLookup(uint32_t address) override;
    void push(std::shared_ptr<AirInfoCommand> command) override;
    void queueCloseFlights(const std::list<FlightRecord>& flights) override;

    size_t queueSize();

private:
    void run();
    void carryOut(const AirInfoCommand& command);
    void lookupAircraft(uint32_t address);
    void lookupRoute(uint32_t address, const AirInfoCommand& command);
    void closeFlights(const std::list<FlightRecord>& flights);
    void openRoutesDb();
    void close();
    void logLeftUndone();

    BaseStationDb* db_;
    std::string flightRouteDbFile_;
    std::chrono::milliseconds drainLimit_;
    AircraftTable* table_ = nullptr;
    sqlite3* routesDb_ = nullptr;

    std::mutex queueMutex_;
    std::condition_variable queueCondition_;
    std::deque<std::shared_ptr<AirInfoCommand>> queue_;
    size_t queuedLookups_ = 0;
    // The lookups waiting per address, so that one is never queued twice.
    std::unordered_map<uint32_t, std::shared_ptr<AirInfoCommand>> queuedAircraft_;
    std::unordered_map<uint32_t, std::shared_ptr<AirInfoCommand>> queuedRoutes_;

    std::atomic<bool> stop_{false};
    std::thread worker_;
};

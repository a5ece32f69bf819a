#pragma once

#include "core/LogRepeatFilter.h"
#include "core/Mutex.h"
#include "tracking/AirInfoQueue.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class AircraftTable;
class AircraftWriteBack;
class BaseStationDb;

// The recording worker's limits and waits; the defaults are the real ones,
// tests shorten them.
struct AirInfoSettings {
    static constexpr std::chrono::seconds kDrainLimit{30};
    static constexpr std::chrono::seconds kRetryWait{1};
    static constexpr std::chrono::seconds kRetryWaitMax{16};
    static constexpr std::chrono::milliseconds kIdleWait{100};
    static constexpr std::chrono::seconds kRepeatPeriod{60};
    static constexpr size_t kMaxQueuedLookups = 10000;
    static constexpr size_t kMaxQueuedFlights = 50000;

    // At stop the worker works off its queue for at most this long (counted
    // from the stop), so a database locked by another program cannot hold the
    // shut-down; what is left is named in the log.
    std::chrono::milliseconds drainLimit = kDrainLimit;
    // A job that failed because another program held the database (beyond
    // the database's own wait) is kept and tried again after this wait, twice
    // as long after each further failure, up to retryWaitMax.
    std::chrono::milliseconds retryWait = kRetryWait;
    std::chrono::milliseconds retryWaitMax = kRetryWaitMax;
    // An idle worker looks at its queue at least this often.
    std::chrono::milliseconds idleWait = kIdleWait;
    // The same failure is logged once, then counted and told at most once in
    // this period.
    LogRepeatFilter::Clock::duration repeatPeriod = kRepeatPeriod;
    // The queue's bounds: lookups (aircraft and route) waiting, and flights
    // waiting to be closed. Past them new jobs are dropped, and said so.
    size_t maxQueuedLookups = kMaxQueuedLookups;
    size_t maxQueuedFlights = kMaxQueuedFlights;
};

// The recording worker: one thread that does all database work, so that the
// main thread, which feeds the aircraft table, never waits on a database. It
// looks aircraft up (adding them and opening their flights), looks routes up
// in the flight-routes database and writes the summaries of ended flights.
//
// Jobs run one after another, oldest first. A job that fails because another
// program holds the database stays in hand, the jobs behind it wait, and it is
// tried again with a growing wait until it succeeds or the drain limit of the
// stop passes; a retry resumes where the job failed, so nothing is written
// twice (no second aircraft, no second flight).
class AirInfo : public AirInfoQueue {
public:
    static constexpr size_t kMaxQueuedLookups = AirInfoSettings::kMaxQueuedLookups;
    static constexpr std::chrono::seconds kDrainLimit = AirInfoSettings::kDrainLimit;
    static constexpr std::chrono::milliseconds kIdleWait = AirInfoSettings::kIdleWait;

    // The database may be null (no recording); an empty routes path means no
    // route lookups.
    AirInfo(BaseStationDb* db, std::string flightRouteDbFile, AirInfoSettings settings = AirInfoSettings());
    ~AirInfo() override;
    AirInfo(const AirInfo&) = delete;
    AirInfo& operator=(const AirInfo&) = delete;

    // The table is made with this queue, so it is handed over afterwards; the
    // worker writes back through the table's handle, which outlives neither.
    void setAircraftTable(AircraftTable* table);

    void start();
    // Works off the queue (within the drain limit), then ends the thread.
    void stop();

    void queueAircraftLookup(uint32_t address) override;
    void push(std::shared_ptr<AirInfoCommand> command) override;
    void queueCloseFlights(const std::list<FlightRecord>& flights) override;

    // Jobs waiting in the queue (not the one in hand).
    size_t queueSize();
    // No job waiting and none in hand.
    bool idle();

private:
    using Clock = std::chrono::steady_clock;

    // The job in hand, with what is already done of it.
    struct Job {
        std::shared_ptr<AirInfoCommand> command;
        bool recordDelivered = false;  // aircraft lookup: found or added, register entry handed over
        int64_t aircraftId = 0;
        unsigned failures = 0;  // tries that met a lock
        Clock::time_point nextTry{};
    };

    // What was dropped while the queue was full (one episode).
    struct Overflow {
        bool active = false;
        uint64_t aircraftLookups = 0;
        uint64_t routeLookups = 0;
        uint64_t closes = 0;
        std::vector<int64_t> flightIds;
    };

    void run();
    // True when the job is finished (done, or failed for good); false when it
    // met a lock and is to be tried again.
    bool carryOut(Job& job);
    bool lookupAircraft(Job& job);
    void lookupRoute(uint32_t address, const AirInfoCommand& command);
    bool closeFlights(const std::list<FlightRecord>& flights);
    void openRoutesDb();
    void close();
    void tellRepeats();
    void logLeftUndone(const std::optional<Job>& job);
    std::string noteDropped(const AirInfoCommand& command) REQUIRES(queueMutex_);
    std::string overflowSummary() REQUIRES(queueMutex_);
    void forget(const AirInfoCommand& command) REQUIRES(queueMutex_);

    BaseStationDb* db_;
    std::string flightRouteDbFile_;
    AirInfoSettings settings_;
    std::shared_ptr<AircraftWriteBack> table_;
    sqlite3* routesDb_ = nullptr;
    LogRepeatFilter log_;  // the worker's own failures (worker thread only)

    Mutex queueMutex_;
    std::condition_variable_any queueCondition_;
    std::deque<std::shared_ptr<AirInfoCommand>> queue_ GUARDED_BY(queueMutex_);
    size_t queuedLookups_ GUARDED_BY(queueMutex_) = 0;
    size_t queuedFlights_ GUARDED_BY(queueMutex_) = 0;
    bool jobInHand_ GUARDED_BY(queueMutex_) = false;
    Overflow overflow_ GUARDED_BY(queueMutex_);
    Clock::time_point stopAt_ GUARDED_BY(queueMutex_){};
    // The lookups waiting per address, so that one is never queued twice.
    std::unordered_map<uint32_t, std::shared_ptr<AirInfoCommand>> queuedAircraft_ GUARDED_BY(queueMutex_);
    std::unordered_map<uint32_t, std::shared_ptr<AirInfoCommand>> queuedRoutes_ GUARDED_BY(queueMutex_);

    std::atomic<bool> stop_{false};
    std::thread worker_;
};

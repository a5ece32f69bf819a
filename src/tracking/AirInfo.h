#pragma once

#include "core/LogRepeatFilter.h"
#include "core/Mutex.h"
#include "tracking/AddressSet.h"
#include "tracking/AirInfoQueue.h"
#include "tracking/BaseStationDb.h"
#include "tracking/DbRecordMap.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

class AircraftTable;
class AircraftWriteBack;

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
    static constexpr size_t kMaxPutOffRoutes = 100000;
    static constexpr size_t kMaxBatch = 500;

    // At stop the worker works off its queue for at most this long (counted
    // from the stop), so a database locked by another program cannot hold the
    // shut-down; what is left is named in the log.
    std::chrono::milliseconds drainLimit = kDrainLimit;
    // A job that failed because another program held the database (beyond
    // the database's own wait) or the disk was full is kept and tried again
    // after this wait, twice as long after each further failure, up to
    // retryWaitMax.
    std::chrono::milliseconds retryWait = kRetryWait;
    std::chrono::milliseconds retryWaitMax = kRetryWaitMax;
    // An idle worker looks at its queue at least this often.
    std::chrono::milliseconds idleWait = kIdleWait;
    // The same failure is logged once, then counted and told at most once in
    // this period.
    LogRepeatFilter::Clock::duration repeatPeriod = kRepeatPeriod;
    // The queue's bounds: lookups (aircraft and route) waiting, and flights
    // waiting to be closed. A lookup past them is put off and asked again
    // once there is room (aircraft lookups always, route lookups up to
    // maxPutOffRoutes); a close past them is dropped. Both are said. The
    // closes of the stop are never cut: they only move out of the table.
    size_t maxQueuedLookups = kMaxQueuedLookups;
    size_t maxQueuedFlights = kMaxQueuedFlights;
    size_t maxPutOffRoutes = kMaxPutOffRoutes;
    // Jobs written in one transaction: one sync of the file for all of them.
    size_t maxBatch = kMaxBatch;
};

// The recording worker: one thread that does all database work, so that the
// main thread, which feeds the aircraft table, never waits on a database. It
// looks aircraft up (adding them and opening their flights), looks routes up
// in the flight-routes database and writes the summaries of ended flights.
//
// Jobs run oldest first, those waiting together in one transaction (a
// batch). A batch that meets a passing state (another program's lock, a full
// disk) is undone whole, stays in hand, the jobs behind it wait, and it is
// tried again with a growing wait until it succeeds or the drain limit of the
// stop passes; as nothing of it was kept, nothing is written twice (no second
// aircraft, no second flight), and the aircraft table learns a flight id only
// once its row is committed. A job that fails for another reason is undone
// alone and the batch goes on.
//
// A row begins when its flight was first heard, which the lookup carries. A
// flight that ends before its row reaches it (the file held, the lookup put
// off) is closed all the same, without an id: its close comes after its
// lookup, and finds the row by the address and the first-heard time.
class AirInfo : public AirInfoQueue {
public:
    // The database may be null (no recording); an empty routes path means no
    // route lookups.
    AirInfo(BaseStationDb* db, std::string flightRouteDbFile, AirInfoSettings settings = AirInfoSettings());
    ~AirInfo() override;
    AirInfo(const AirInfo&) = delete;
    AirInfo& operator=(const AirInfo&) = delete;

    // The table is made with this queue, so it is handed over afterwards; the
    // worker writes back through the table's handle, which outlives neither.
    void setAircraftTable(AircraftTable* table);

    // A database whose session could not be written at its open (a full
    // disk) gets it as the first job.
    void start();
    // Asks the worker to work off its queue (within the drain limit) and end,
    // without waiting for it; `ended` runs on the worker thread as its last step.
    void requestStop(std::function<void()> ended = {});
    // Ends the drain of a stop now: what is left is named and not written.
    void cutDrain();
    // Works off the queue (within the drain limit), then ends the thread.
    void stop();
    // What a stop left unwritten ("3 commands; flights left open: ..."), or
    // empty when it wrote everything. Read once the worker has ended.
    std::string leftAtStop();

    void queueAircraftLookup(uint32_t address, uint32_t firstHeard) override;
    void push(std::shared_ptr<AirInfoCommand> command) override;
    void queueCloseFlights(const std::list<FlightRecord>& flights) override;
    void queueLastFlights(const std::list<FlightRecord>& flights) override;
    bool recordsFlights() const override;

    // Jobs waiting in the queue (not those in hand, nor the lookups put off).
    size_t queueSize();
    // No job waiting, put off or in hand.
    bool idle();

private:
    using Clock = std::chrono::steady_clock;
    using Commands = std::deque<std::shared_ptr<AirInfoCommand>>;

    // The jobs in hand.
    struct Batch {
        Commands commands;
        unsigned failures = 0;  // tries that met a lock or a full disk
        BaseStationDbException::Cause lastFailure = BaseStationDbException::Cause::Lasting;
        bool toldLocked = false;
        bool toldFull = false;
        Clock::time_point nextTry{};
    };

    // A flight by its aircraft and the time it was first heard.
    using FlightKey = std::pair<uint32_t, uint32_t>;

    struct OpenedRow {
        FlightKey flight;
        int64_t flightId;
    };

    // A row that a close writes, and whether the same batch opened it (then
    // it goes with the batch when the batch is undone).
    struct ClosedRow {
        uint32_t address;
        int64_t flightId;
        bool openedInBatch;
    };

    // What a batch writes into the aircraft table once it is committed, the
    // rows whose closes it wrote (their flights ended before the rows reached
    // them), and every row its closes write.
    struct TableWrites {
        std::vector<std::pair<uint32_t, AircraftDbRecord>> records;
        std::vector<OpenedRow> openFlights;
        std::set<FlightKey> closedRows;
        std::vector<ClosedRow> closing;
    };

    // A row that no flight of the table took: the close of its flight comes
    // without an id and finds it here.
    struct UnclaimedRow {
        int64_t flightId;
        bool endedAlready;  // closed with the time it was found (its aircraft had gone)
    };

    // What was put off or dropped while the queue was full (one episode).
    struct Overflow {
        bool active = false;
        uint64_t aircraftPutOff = 0;
        uint64_t routesPutOff = 0;
        uint64_t routesDropped = 0;
        uint64_t closes = 0;
        std::vector<std::pair<uint32_t, int64_t>> flights;  // aircraft and row (0: not known)
    };

    void run();
    // True when the batch is finished (done, or failed for good); false when
    // it met a lock or a full disk (its lastFailure) and is to be tried again.
    bool carryOut(Batch& batch);
    // One job of the batch inside its transaction, undone alone when it
    // fails for good (and then reported, and taken out of the batch); a
    // passing state is thrown.
    void carryOutJob(Commands& commands, Commands::iterator& job, TableWrites& writes);
    void carryOut(const AirInfoCommand& command, const TableWrites& batch, TableWrites& writes);
    // The flights of a close with the ids of their rows; a flight without a
    // row (the database only read, or its lookup failed) is left out.
    std::list<FlightRecord> withRows(const std::list<FlightRecord>& flights, const TableWrites& batch,
                                     TableWrites& writes);
    // Closes that failed for good: the rows they leave open are named. Rows
    // the batch opened are gone too when the whole batch was undone.
    void reportLeftOpen(const std::vector<ClosedRow>& rows, bool batchUndone);
    void tellKept(Batch& batch);
    void lookupAircraft(const AirInfoCommand& command, TableWrites& writes);
    void lookupRoute(uint32_t address, const AirInfoCommand& command);
    void apply(TableWrites& writes);
    void keepUnclaimed(const FlightKey& flight, UnclaimedRow row);
    // At stop: the rows whose closes never came are ended. False when there were none.
    bool endUnclaimed() REQUIRES(queueMutex_);
    void undo();
    void openRoutesDb();
    void close();
    void tellRepeats();
    void logLeftUndone(const Batch& batch) REQUIRES(queueMutex_);
    // At the back of the queue, or at its front when `first`.
    void enqueue(std::shared_ptr<AirInfoCommand> command, bool first = false) REQUIRES(queueMutex_);
    void pushClose(std::shared_ptr<AirInfoCommand> command, bool bounded);
    void askAgain() REQUIRES(queueMutex_);
    std::string noteOverflow(const AirInfoCommand& command, bool putOff) REQUIRES(queueMutex_);
    std::vector<std::string> overflowSummary() REQUIRES(queueMutex_);
    void forget(const AirInfoCommand& command) REQUIRES(queueMutex_);

    BaseStationDb* db_;
    std::string flightRouteDbFile_;
    AirInfoSettings settings_;
    std::shared_ptr<AircraftWriteBack> table_;
    sqlite3* routesDb_ = nullptr;
    LogRepeatFilter log_;  // the worker's own failures (worker thread only)
    // Worker thread only; bounded like the flights waiting to be closed.
    std::map<FlightKey, UnclaimedRow> unclaimedRows_;

    Mutex queueMutex_;
    std::condition_variable_any queueCondition_;
    std::deque<std::shared_ptr<AirInfoCommand>> queue_ GUARDED_BY(queueMutex_);
    size_t queuedLookups_ GUARDED_BY(queueMutex_) = 0;
    size_t queuedFlights_ GUARDED_BY(queueMutex_) = 0;
    bool jobInHand_ GUARDED_BY(queueMutex_) = false;
    Overflow overflow_ GUARDED_BY(queueMutex_);
    Clock::time_point stopAt_ GUARDED_BY(queueMutex_){};
    bool drainCut_ GUARDED_BY(queueMutex_) = false;
    std::function<void()> ended_ GUARDED_BY(queueMutex_);
    std::string leftAtStop_ GUARDED_BY(queueMutex_);
    // The lookups waiting per address, so that one is never queued twice.
    std::unordered_map<uint32_t, std::shared_ptr<AirInfoCommand>> queuedAircraft_ GUARDED_BY(queueMutex_);
    std::unordered_map<uint32_t, std::shared_ptr<AirInfoCommand>> queuedRoutes_ GUARDED_BY(queueMutex_);
    // The lookups put off while the queue was full, to be asked again: every
    // address in a set of fixed size, and the newest callsign per address.
    AddressSet putOffAircraft_ GUARDED_BY(queueMutex_);
    std::unordered_map<uint32_t, std::string> putOffRoutes_ GUARDED_BY(queueMutex_);

    std::atomic<bool> stop_{false};
    std::thread worker_;
};

#pragma once

#include "core/LogRepeatFilter.h"
#include "tracking/DbRecordMap.h"
#include "tracking/FlightRecord.h"
#include "tracking/SqliteStatement.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

class ImageLookup;

// Every failure of the recording database that an operation reports.
class BaseStationDbException : public std::runtime_error {
public:
    enum class Cause {
        Lasting,
        // Another program held the file (busy or locked) beyond the wait.
        Locked,
        // No space was left for the file or its journal.
        DiskFull,
    };

    explicit BaseStationDbException(const std::string& text, Cause cause = Cause::Lasting)
        : std::runtime_error(text), cause_(cause) {}

    Cause cause() const { return cause_; }
    bool locked() const { return cause_ == Cause::Locked; }
    // A state that passes (a lock, a full disk): nothing of the operation
    // was kept, and the same operation may be tried again later.
    bool passing() const { return cause_ != Cause::Lasting; }

private:
    Cause cause_;
};

// The recording database: one connection to the user's existing BaseStation
// file. One session per run, aircraft added when unknown, one Flights row per
// flight. The file, its tables and columns are never created here. Opened and
// closed on the main thread; in between used by the recording worker alone.
class BaseStationDb {
public:
    // A busy or locked statement (its compilation as well as its steps) waits
    // this long before each of its retries.
    static constexpr std::chrono::milliseconds kBusyWait{999};
    static constexpr int kBusyRetries = 5;
    // The same failure is logged once, then counted and told at most once in
    // this period (a failing file fails every job the same way).
    static constexpr std::chrono::seconds kRepeatPeriod{60};
    static constexpr size_t kRepeatLines = 16;

    BaseStationDb(std::string path, bool readOnly, const ImageLookup* imageLookup,
                  std::chrono::milliseconds busyWait = kBusyWait,
                  LogRepeatFilter::Clock::duration repeatPeriod = kRepeatPeriod);
    ~BaseStationDb();
    BaseStationDb(const BaseStationDb&) = delete;
    BaseStationDb& operator=(const BaseStationDb&) = delete;

    // Opens the file and the run's session. A session that a full disk keeps
    // from being written is left to openSession later: the run goes on.
    void open();
    void close();
    bool isReadOnly() const { return readOnly_; }
    bool sessionOpen() const { return sessionOpen_; }
    // Inside a transaction the session counts as open once it is committed;
    // a rollback takes it back.
    void openSession();

    // The register entry and AircraftID of the address; null when read-only
    // and unknown. A read-write database adds an unknown aircraft.
    std::unique_ptr<AircraftDbRecord> getAircraft(uint32_t address, int64_t& aircraftId);
    // The row's StartTime is `startTime` (Unix seconds): when the aircraft
    // was first heard, however long the row waited.
    int64_t openFlight(int64_t aircraftId, uint32_t startTime);
    // Writes every record in one transaction. Returns false when the batch was
    // rolled back (nothing of it written); throws, after the rollback, a
    // passing exception when another program held the file beyond the wait
    // or the disk was full.
    bool closeFlight(const std::list<FlightRecord>& flights);

    // One transaction around many operations (the recording worker's batch).
    // A failure inside it throws and leaves the transaction to the caller's
    // rollback, which undoes every operation since begin.
    void begin();
    // A failed commit is logged and thrown; the caller rolls back.
    void commit();
    void rollback();
    // One job inside the transaction, undone alone when it fails.
    void beginJob();
    void endJob();
    void undoJob();
    // False also when a failure has ended the transaction by itself.
    bool inTransaction() const;
    // The records' updates inside the caller's transaction.
    void updateFlights(const std::list<FlightRecord>& flights);

    // From now on a lock held by another program fails a statement at once,
    // its wait cut short: a stop that no longer waits. Any thread.
    void stopWaiting() { stopWaiting_ = true; }

    // Logs the counts of repeated failures whose period has passed (the
    // recording worker calls it now and then; close tells the rest).
    void tellRepeats(LogRepeatFilter::Clock::time_point now = LogRepeatFilter::Clock::now()) { log_.flushDue(now); }

    static std::string modeSText(uint32_t address);

private:
    void logFailure(const std::string& text);
    SqliteStatement prepare(const std::string& text);
    int step(SqliteStatement& statement);
    // One wait before a retry of a locked statement; false when it was cut short.
    bool waitForLock();
    void exec(const std::string& text);
    std::string errorText(const std::string& context);
    BaseStationDbException::Cause causeOf(int result) const;
    void requireOpen() const;
    int64_t lastInsertRowId();
    std::unique_ptr<AircraftDbRecord> readAircraft(SqliteStatement& find, uint32_t address, int64_t& aircraftId);
    std::unique_ptr<AircraftDbRecord> addAircraft(uint32_t address, int64_t& aircraftId);
    uint32_t seenCount(int64_t aircraftId);
    void loadSeenCounts();
    uint64_t getLocation();
    uint64_t addLocation();
    void uncountFlightsSince(size_t first);
    void forgetSession();
    void closeSession();
    void bindFlight(SqliteStatement& statement, const FlightRecord& flight);

    std::string path_;
    bool readOnly_;
    const ImageLookup* imageLookup_;
    std::chrono::milliseconds busyWait_;
    LogRepeatFilter log_;
    sqlite3* db_ = nullptr;
    uint64_t locationId_ = 0;
    int64_t sessionId_ = 0;
    bool sessionOpen_ = false;
    // The session was written in the open transaction, or in its current job.
    bool sessionUncommitted_ = false;
    bool sessionInJob_ = false;
    std::atomic<bool> stopWaiting_{false};
    // Flights rows per AircraftID. The users' files have no index on
    // Flights(AircraftID), so counting per lookup would read the whole table
    // each time: it is read once, at the first lookup, and every flight opened
    // since is added (and taken off again when a rollback undoes it).
    std::unordered_map<int64_t, uint32_t> seenCounts_;
    bool seenCountsLoaded_ = false;
    // The AircraftIDs of the flights opened in the open transaction, and where
    // those of the current job begin.
    std::vector<int64_t> openedInTransaction_;
    size_t jobStart_ = 0;
};

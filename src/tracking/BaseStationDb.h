#pragma once

#include "tracking/DbRecordMap.h"
#include "tracking/FlightRecord.h"
#include "tracking/SqliteStatement.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>

class ImageLookup;

// Every failure of the recording database that an operation reports.
class BaseStationDbException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The recording database: one connection to the user's existing BaseStation
// file. One session per run, aircraft added when unknown, one Flights row per
// flight. The file, its tables and columns are never created here. Opened and
// closed on the main thread; in between used by the recording worker alone.
class BaseStationDb {
public:
    // A busy or locked step waits this long before each of its retries.
    static constexpr std::chrono::milliseconds kBusyWait{999};
    static constexpr int kBusyRetries = 5;

    BaseStationDb(std::string path, bool readOnly, const ImageLookup* imageLookup,
                  std::chrono::milliseconds busyWait = kBusyWait);
    ~BaseStationDb();
    BaseStationDb(const BaseStationDb&) = delete;
    BaseStationDb& operator=(const BaseStationDb&) = delete;

    void open();
    void close();
    bool isReadOnly() const { return readOnly_; }
    bool isOpen() const { return db_ != nullptr; }

    // The register entry and AircraftID of the address; null when read-only
    // and unknown. A read-write database adds an unknown aircraft.
    std::unique_ptr<AircraftDbRecord> getAircraft(uint32_t address, int64_t& aircraftId);
    int64_t openFlight(int64_t aircraftId);
    // Writes every record in one transaction. Returns false when the batch was
    // rolled back (nothing of it written).
    bool closeFlight(const std::list<FlightRecord>& flights);

    static std::string modeSText(uint32_t address);

private:
    SqliteStatement prepare(const std::string& text);
    int step(SqliteStatement& statement);
    void exec(const std::string& text);
    std::string errorText(const std::string& context);
    void requireOpen() const;
    int64_t lastInsertRowId();
    std::unique_ptr<AircraftDbRecord> readAircraft(SqliteStatement& find, uint32_t address, int64_t& aircraftId);
    std::unique_ptr<AircraftDbRecord> addAircraft(uint32_t address, int64_t& aircraftId);
    uint32_t seenCount(int64_t aircraftId);
    uint64_t getLocation();
    uint64_t addLocation();
    void openSession();
    void closeSession();
    void bindFlight(SqliteStatement& statement, const FlightRecord& flight);

    std::string path_;
    bool readOnly_;
    const ImageLookup* imageLookup_;
    std::chrono::milliseconds busyWait_;
    sqlite3* db_ = nullptr;
    uint64_t locationId_ = 0;
    int64_t sessionId_ = 0;
    bool sessionOpen_ = false;
};

#pragma once

#include "core/Mutex.h"
#include "tracking/DbRecordMap.h"

#include <cstdint>
#include <string>

class AircraftTable;

// The recording worker's way back into the aircraft table: a handle shared by
// the table and the worker, which the table closes as it goes. A worker that
// outlives the table, by whatever order of stopping, then writes nothing.
// Its lock comes before the table's.
class AircraftWriteBack {
public:
    explicit AircraftWriteBack(AircraftTable& table) : table_(&table) {}
    AircraftWriteBack(const AircraftWriteBack&) = delete;
    AircraftWriteBack& operator=(const AircraftWriteBack&) = delete;

    void setDbRecord(uint32_t address, AircraftDbRecord record);
    void setRoute(uint32_t address, std::string route);
    // False also when the table has gone: the caller then ends the new row.
    bool setFlightOpen(uint32_t address, int64_t flightId);

    // The table's last word: nothing reaches it afterwards.
    void close();

private:
    Mutex mutex_;
    AircraftTable* table_ GUARDED_BY(mutex_);
};

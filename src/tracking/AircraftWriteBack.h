#pragma once

#include "core/Mutex.h"
#include "tracking/DbRecordMap.h"

#include <cstdint>
#include <string>

#include <optional>

class AircraftTable;

// What became of a Flights row the worker handed to an aircraft.
enum class NewFlightRow {
    Taken,         // the aircraft's flight has it now, and closes it when it ends
    FlightEnded,   // that flight ended first: its close comes without an id
    AircraftGone,  // no aircraft (or no table) is left to close it
};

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
    // The row of the flight first heard at `firstHeard`.
    NewFlightRow setFlightOpen(uint32_t address, uint32_t firstHeard, int64_t flightId);
    // When the aircraft's current flight was first heard; none when it has
    // gone or its flight has ended.
    std::optional<uint32_t> flightStart(uint32_t address);

    // The table's last word: nothing reaches it afterwards.
    void close();

private:
    Mutex mutex_;
    AircraftTable* table_ GUARDED_BY(mutex_);
};

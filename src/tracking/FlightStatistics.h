#pragma once

#include "tracking/FlightRecord.h"

#include <cstdint>

class ModesData;

// What one aircraft's current flight has collected for its Flights row, with
// the row's id once the recording worker has opened the flight.
class FlightStatistics {
public:
    void update(const ModesData& data);
    void clear();

    // The record to close the flight with, carrying the flight id (0 while
    // the worker has not handed it over), the aircraft's address and when the
    // flight was first heard.
    FlightRecord closeRecord(uint32_t address, uint32_t startTime) const;

    FlightRecord record;
    int64_t flightId = 0;
    bool flightOpen = false;
};

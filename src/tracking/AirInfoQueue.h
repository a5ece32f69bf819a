#pragma once

#include "tracking/AirInfoCommand.h"

#include <cstdint>
#include <list>
#include <memory>

// Where the aircraft table hands work to the recording worker. Called with
// the table mutex held, so an implementation only queues and returns.
class AirInfoQueue {
public:
    virtual ~AirInfoQueue() = default;

    // A new aircraft, or a known one heard again after its flight closed.
    virtual void queueAircraftLookup(uint32_t address) = 0;
    // A job of the kind it carries; the table pushes route lookups for a
    // changed callsign (never for an empty one).
    virtual void push(std::shared_ptr<AirInfoCommand> command) = 0;
    // Flights that ended; an empty list queues nothing.
    virtual void queueCloseFlights(const std::list<FlightRecord>& flights) = 0;
};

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

    // A new aircraft, or a known one heard again after its flight closed,
    // with the time of that flight's first message.
    virtual void queueAircraftLookup(uint32_t address, uint32_t firstHeard) = 0;
    // A job of the kind it carries; the table pushes route lookups for a
    // changed callsign (never for an empty one).
    virtual void push(std::shared_ptr<AirInfoCommand> command) = 0;
    // Flights that ended; an empty list queues nothing. A flight whose row
    // the worker has not handed over yet comes with flight id 0.
    virtual void queueCloseFlights(const std::list<FlightRecord>& flights) = 0;
    // The flights still open at stop, as the table lets every aircraft go:
    // they only move from the table into the queue, so its bound never cuts them.
    virtual void queueLastFlights(const std::list<FlightRecord>& flights) = 0;
    // Whether flights get rows at all (a database that is written): only then
    // does a flight whose row is not handed over yet need a close.
    virtual bool recordsFlights() const = 0;
};

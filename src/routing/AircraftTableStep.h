#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>

class ModesData;

// A per-aircraft table on the hub's road (the Zovar-E table, the FATSV table):
// sees every decoded message that passed the duplicate filter, in the order
// the tables were added. Runs on the main thread.
class AircraftTableStep {
public:
    virtual void update(const boost::shared_ptr<ModesData>& data) = 0;
    // A hint, as soon as a frame's address is known: the table asks the cache
    // for what update will read, so that the misses of every step overlap.
    virtual void prefetch(uint32_t /*address*/) {}

protected:
    ~AircraftTableStep() = default;
};

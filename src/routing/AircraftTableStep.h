#pragma once

#include <boost/shared_ptr.hpp>

class ModesData;

// A per-aircraft table on the hub's road (the Zovar-E table, the FATSV table):
// sees every decoded message that passed the duplicate filter, in the order
// the tables were added. Runs on the main thread.
class AircraftTableStep {
public:
    virtual void update(const boost::shared_ptr<ModesData>& data) = 0;

protected:
    ~AircraftTableStep() = default;
};

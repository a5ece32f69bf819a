#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>

class ModesData;
struct Message;

// A step of the hub's road that sees every message that decoded (the
// statistics, and through them the aircraft table), after the tables and
// before the fan-out. Runs on the main thread; both records are held for the
// call only.
class DecodedMessageStep {
public:
    virtual void handleMessage(const boost::shared_ptr<Message>& message, const boost::shared_ptr<ModesData>& data) = 0;
    // A hint, as soon as a frame's address is known; see AircraftTableStep::prefetch.
    virtual void prefetch(uint32_t /*address*/) {}

protected:
    ~DecodedMessageStep() = default;
};

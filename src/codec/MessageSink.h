#pragma once

#include <boost/shared_ptr.hpp>

#include <chrono>

class ModesMessage;

// Where the demultiplexors hand every complete frame: the message hub, which
// runs the frame's whole road before the call returns.
class MessageSink {
public:
    virtual ~MessageSink() = default;

    // The frames of one read of an input follow, all received at `now`: the
    // sink may gather their output and hand it on once, at endRead.
    virtual void beginRead(std::chrono::system_clock::time_point /*now*/) {}
    virtual void handleMessage(const boost::shared_ptr<ModesMessage>& message) = 0;
    virtual void endRead() {}
};

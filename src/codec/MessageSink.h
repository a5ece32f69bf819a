#pragma once

#include <boost/shared_ptr.hpp>

class ModesMessage;

// Where the demultiplexors hand every complete frame: the message hub, which
// runs the frame's whole road before the call returns.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void handleMessage(const boost::shared_ptr<ModesMessage>& message) = 0;
};

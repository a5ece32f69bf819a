#pragma once

#include "routing/SharedBuffer.h"

#include <boost/enable_shared_from_this.hpp>

#include <string>

class BaseInputServer;

// One connection of a connector: a TCP client's link, a TCP server's client,
// a UDP sender, an open serial port. Always held by a shared pointer; every
// operation in flight holds one, so a session lives until its last completion.
class BaseSession : public boost::enable_shared_from_this<BaseSession> {
public:
    BaseSession() = default;
    virtual ~BaseSession() = default;

    BaseSession(const BaseSession&) = delete;
    BaseSession& operator=(const BaseSession&) = delete;

    virtual void start() = 0;
    virtual void stop() {}
    // The input connector whose receiver id this session's messages carry.
    virtual BaseInputServer* owner() const { return nullptr; }
    virtual void send(const SharedBuffer& buffer) = 0;

    std::string name;  // begins every log line of the session
};

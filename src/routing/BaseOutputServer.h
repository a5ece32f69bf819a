#pragma once

#include "routing/SharedBuffer.h"

#include <boost/asio/io_context.hpp>
#include <boost/enable_shared_from_this.hpp>

#include <string>

// An output connector: passes on, unchanged, every buffer of its format that
// the hub gives it.
class BaseOutputServer : public boost::enable_shared_from_this<BaseOutputServer> {
public:
    explicit BaseOutputServer(boost::asio::io_context& ioContext) : ioContext_(ioContext) {}
    virtual ~BaseOutputServer() = default;

    BaseOutputServer(const BaseOutputServer&) = delete;
    BaseOutputServer& operator=(const BaseOutputServer&) = delete;

    virtual void start() {}
    virtual void stop() {}
    virtual void send(const SharedBuffer&) {}
    // Whether the output takes what one input read brought, all its messages
    // in one buffer (a TCP stream), rather than each message on its own (a
    // UDP datagram per message).
    virtual bool takesBatches() const { return false; }

    boost::asio::io_context& ioContext() const { return ioContext_; }

    std::string name;       // begins every log line of the connector
    bool mlatOnly = false;  // takes only multilateration results

private:
    boost::asio::io_context& ioContext_;
};

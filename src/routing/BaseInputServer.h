#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/enable_shared_from_this.hpp>

#include <string>

class MessageSink;

// An input connector: made from one configured input, started once, stopped
// once. Its sockets and timers complete on the event loop; every frame its
// sessions' decoders complete goes to the sink (the hub).
class BaseInputServer : public boost::enable_shared_from_this<BaseInputServer> {
public:
    BaseInputServer(boost::asio::io_context& ioContext, MessageSink& sink) : ioContext_(ioContext), sink_(sink) {}
    virtual ~BaseInputServer() = default;

    BaseInputServer(const BaseInputServer&) = delete;
    BaseInputServer& operator=(const BaseInputServer&) = delete;

    virtual void start() {}
    virtual void stop() {}

    boost::asio::io_context& ioContext() const { return ioContext_; }
    MessageSink& messageSink() const { return sink_; }

    std::string name;  // begins every log line of the connector
    std::string id;    // the receiver id that tags every message of this input
    bool hasId = false;

private:
    boost::asio::io_context& ioContext_;
    MessageSink& sink_;
};

#pragma once

#include "routing/BaseSession.h"

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

class Decoder;
class MessageSink;

// One sender of an InputUdpListen: its datagrams, in the order they arrive,
// are one byte stream for a Decoder of its own, so that an AVR sender and a
// Beast sender can share a port and a frame may span two datagrams.
class InputUdpSession : public BaseSession {
public:
    InputUdpSession(boost::asio::io_context& ioContext, MessageSink& sink);
    ~InputUdpSession() override;

    void start() override;
    // Its listener calls it once, when the sender is dropped or the listener stops.
    void stop() override;
    // A sender is never written to.
    void send(const SharedBuffer&) override {}

    // One datagram of the sender.
    void received(const uint8_t* bytes, size_t count);

private:
    boost::asio::io_context& ioContext_;
    MessageSink& sink_;
    std::unique_ptr<Decoder> decoder_;
};

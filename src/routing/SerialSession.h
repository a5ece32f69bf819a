#pragma once

#include "routing/BaseSession.h"

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

class Decoder;
class InputSerial;
class MessageSink;

// One open of an InputSerial's port: a fresh Decoder, so that the stream is
// detected anew after every reopen.
class SerialSession : public BaseSession {
public:
    SerialSession(boost::asio::io_context& ioContext, MessageSink& sink, InputSerial& input);
    ~SerialSession() override;

    // Logs nothing: the connector does.
    void start() override;
    void stop() override;
    // Written to the device through the connector.
    void send(const SharedBuffer& buffer) override;

    // One chunk read from the device.
    void received(const uint8_t* bytes, size_t count);

private:
    boost::asio::io_context& ioContext_;
    MessageSink& sink_;
    InputSerial* input_;
    std::unique_ptr<Decoder> decoder_;
};

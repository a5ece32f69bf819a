#pragma once

#include "routing/TcpSession.h"

#include <memory>

class BaseInputServer;
class Decoder;

// A TCP session that reads a receiver's stream: every chunk goes to its own
// Decoder, made when the session starts and destroyed when it stops.
class TcpInputSession : public TcpSession {
public:
    // A busy receiver's stream arrives at megabytes a second: reading it in
    // large chunks keeps the system calls, and the writes to the consumers
    // that each chunk leads to, few.
    static constexpr size_t kInputReadBufferSize = 32768;

    TcpInputSession(boost::asio::io_context& ioContext, TcpSessionOwner& owner, BaseInputServer& input,
                    bool sbsDetection);
    ~TcpInputSession() override;

    BaseInputServer* owner() const override { return input_; }

protected:
    void opening() override;
    void received(const uint8_t* bytes, size_t count) override;
    void closing() override;

private:
    boost::asio::io_context& ioContext_;
    BaseInputServer* input_;
    bool sbsDetection_;
    std::unique_ptr<Decoder> decoder_;
};

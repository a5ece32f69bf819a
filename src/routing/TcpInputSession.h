#pragma once

#include "routing/TcpSession.h"

#include <memory>

class BaseInputServer;
class Decoder;

// A TCP session that reads a receiver's stream: every chunk goes to its own
// Decoder, made when the session starts and destroyed when it stops.
class TcpInputSession : public TcpSession {
public:
    TcpInputSession(Application& application, TcpSessionOwner& owner, BaseInputServer& input,
                    bool sbsDetection);
    ~TcpInputSession() override;

    BaseInputServer* owner() const override { return input_; }

protected:
    void opening() override;
    void received(const uint8_t* bytes, size_t count) override;
    void closing() override;

private:
    BaseInputServer* input_;
    bool sbsDetection_;
    std::unique_ptr<Decoder> decoder_;
};

#pragma once

#include "routing/BaseOutputServer.h"
#include "routing/TcpListener.h"
#include "routing/TcpOutputListenSession.h"

// outServer: serves one output format to every connected client.
class TcpOutputListen : public TcpListener<BaseOutputServer, TcpOutputListenSession> {
public:
    using TcpListener::TcpListener;

    // The same buffer to every client.
    void send(const SharedBuffer& buffer) override;
    bool takesBatches() const override { return true; }
};

#pragma once

#include "routing/TcpOutputListen.h"
#include "routing/TcpOutputListenSbsSession.h"

// outServer of type "sbs10001": serves the DLE-framed SBS binary frames that
// the hub encodes, exactly as any output server serves its format.
class TcpOutputListenSbs : public TcpOutputListen {
public:
    using TcpOutputListen::TcpOutputListen;

protected:
    boost::shared_ptr<TcpOutputListenSession> makeSession() override {
        return boost::make_shared<TcpOutputListenSbsSession>(ioContext(), *this, *this);
    }
};

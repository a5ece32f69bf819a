#pragma once

#include "routing/TcpOutputListenSession.h"

// One client of a TcpOutputListenSbs; the SBS binary frames come framed and
// checked from the hub, so it behaves as any output client.
class TcpOutputListenSbsSession : public TcpOutputListenSession {
public:
    using TcpOutputListenSession::TcpOutputListenSession;
};

#pragma once

#include "routing/BaseInputServer.h"
#include "routing/TcpInputListenSession.h"
#include "routing/TcpListener.h"

// inServer, inServerId: receivers and feeds connect and push their streams,
// each client's bytes going to a Decoder of its own.
class TcpInputListen : public TcpListener<BaseInputServer, TcpInputListenSession> {
public:
    using TcpListener::TcpListener;
};

#pragma once

#include "routing/TcpInputSession.h"

// The connection of a TcpInputConnect. A receiver reached as a client may
// speak SBS binary framing, so its Decoder looks for it.
class TcpInputConnectSession : public TcpInputSession {
public:
    TcpInputConnectSession(boost::asio::io_context& ioContext, TcpSessionOwner& owner, BaseInputServer& input)
        : TcpInputSession(ioContext, owner, input, true) {}
};

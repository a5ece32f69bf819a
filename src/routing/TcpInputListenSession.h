#pragma once

#include "routing/TcpInputSession.h"

// One client of a TcpInputListen. Feeds that connect to us send AVR, SBS text
// or Beast; SBS binary framing is not looked for.
class TcpInputListenSession : public TcpInputSession {
public:
    TcpInputListenSession(boost::asio::io_context& ioContext, TcpSessionOwner& owner, BaseInputServer& input)
        : TcpInputSession(ioContext, owner, input, false) {}
};

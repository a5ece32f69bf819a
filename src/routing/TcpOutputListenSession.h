#pragma once

#include "routing/TcpSession.h"

class BaseOutputServer;

// One client of a TcpOutputListen: receives every buffer from the moment it
// started; what it sends is read and dropped.
class TcpOutputListenSession : public TcpSession {
public:
    TcpOutputListenSession(boost::asio::io_context& ioContext, TcpSessionOwner& owner, BaseOutputServer&)
        : TcpSession(ioContext, owner) {}
};

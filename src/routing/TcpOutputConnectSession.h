#pragma once

#include "routing/TcpSession.h"

class BaseOutputServer;

// The connection of a TcpOutputConnect: writes what its connector gives it;
// what the peer sends is read and dropped.
class TcpOutputConnectSession : public TcpSession {
public:
    TcpOutputConnectSession(boost::asio::io_context& ioContext, TcpSessionOwner& owner, BaseOutputServer&)
        : TcpSession(ioContext, owner) {}
};

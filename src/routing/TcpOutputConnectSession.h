#pragma once

#include "routing/TcpSession.h"

class BaseOutputServer;

// The connection of a TcpOutputConnect: writes what its connector gives it;
// what the peer sends is read and dropped.
class TcpOutputConnectSession : public TcpSession {
public:
    TcpOutputConnectSession(Application& application, TcpSessionOwner& owner, BaseOutputServer&)
        : TcpSession(application, owner) {}
};

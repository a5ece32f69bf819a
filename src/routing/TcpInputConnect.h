#pragma once

#include "routing/BaseInputServer.h"
#include "routing/TcpClient.h"
#include "routing/TcpInputConnectSession.h"

// inConnect, inConnectId: keeps a connection to a receiver and decodes its stream.
class TcpInputConnect : public TcpClient<BaseInputServer, TcpInputConnectSession> {
public:
    using TcpClient::TcpClient;
};

#pragma once

#include "routing/BaseInputServer.h"
#include "routing/TcpClient.h"
#include "routing/TcpInputConnectSession.h"

// inConnect, inConnectId: keeps a connection to a receiver and decodes its stream.
class TcpInputConnect : public TcpClient<BaseInputServer, TcpInputConnectSession> {
public:
    TcpInputConnect(boost::asio::io_context& ioContext, MessageSink& sink,
                    const TcpClientTiming& timing = TcpClientTiming())
        : TcpClient(timing, ioContext, sink) {}
};

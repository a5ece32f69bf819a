#pragma once

#include "routing/BaseOutputServer.h"
#include "routing/TcpClient.h"
#include "routing/TcpOutputConnectSession.h"

#include <string>

// outConnect, outConnectId: keeps a connection to a consumer and sends it
// every message of its format while connected; nothing is kept for later.
class TcpOutputConnect : public TcpClient<BaseOutputServer, TcpOutputConnectSession> {
public:
    explicit TcpOutputConnect(boost::asio::io_context& ioContext, const TcpClientTiming& timing = TcpClientTiming())
        : TcpClient(timing, ioContext) {}

    void send(const SharedBuffer& buffer) override;
    bool takesBatches() const override { return true; }

    // outConnectId's "#field\r\n" lines, the first bytes of every connection.
    std::string header;

protected:
    void sessionStarted(TcpOutputConnectSession& started) override;
};

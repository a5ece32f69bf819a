/*
 * Sends buffers only while connected and drops them otherwise. Each new connection first gets its
 * own copy of the header bytes.
 */
#include "routing/TcpOutputConnect.h"

#include <boost/make_shared.hpp>

void TcpOutputConnect::send(const SharedBuffer& buffer) {
    if (isConnected()) {
        session->send(buffer);
    }
}

void TcpOutputConnect::sessionStarted(TcpOutputConnectSession& started) {
    if (!header.empty()) {
        started.send(boost::make_shared<std::vector<uint8_t>>(header.begin(), header.end()));
    }
}

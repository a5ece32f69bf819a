#pragma once

#include <boost/asio/ip/tcp.hpp>

// Lets the system notice a peer that vanished without closing: first probe
// after 30 s of silence, then every 5 s. A failure is logged and the session
// runs on with the system's own timing.
void setTcpKeepAlive(boost::asio::ip::tcp::socket& socket);

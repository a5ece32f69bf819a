/*
 * Turns on TCP keep-alive for a session's socket and shortens its timing, using setsockopt on the
 * socket's native handle.
 */
#include "routing/TcpKeepAlive.h"

#include "core/Logger.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

namespace {

constexpr int kIdleSeconds = 30;
constexpr int kIntervalSeconds = 5;

}  // namespace

void setTcpKeepAlive(boost::asio::ip::tcp::socket& socket) {
    const int handle = socket.native_handle();
    const int on = 1;
    if (setsockopt(handle, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
        // Without keep-alive the timing means nothing; the peer's own close
        // still ends the session.
        return;
    }
    // The idle time and the probe interval are set one after the other. If either fails, errno is
    // logged and keep-alive stays on with the system's own timing.
    if (setsockopt(handle, IPPROTO_TCP, TCP_KEEPIDLE, &kIdleSeconds, sizeof kIdleSeconds) != 0 ||
        setsockopt(handle, IPPROTO_TCP, TCP_KEEPINTVL, &kIntervalSeconds, sizeof kIntervalSeconds) != 0) {
        logError("WSAIotcl(SIO_KEEPALIVE_VALS) failed " + std::to_string(errno));
    }
}

#include "web/httpd/HttpdServer.h"

#include "core/Logger.h"
#include "web/httpd/HttpdRequest.h"
#include "web/httpd/NetConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace {

const char* const kOptionNames[OptionCount] = {
    "access_control_list", "access_log_file", "document_root", "extra_mime_types", "hide_files_patterns",
    "index_files",         "listening_port",  "ssi_pattern",   "url_rewrites",
};
const char* const kOptionDefaults[OptionCount] = {
    nullptr, nullptr,
    nullptr, nullptr,
    nullptr, "index.html,index.htm,index.shtml,index.cgi,index.php,index.lp",
    nullptr, "**.shtml$|**.shtm$",
    nullptr,
};

const char kNoSuchOption[] = "No such option";
const char kCannotBind[] = "Cannot bind to port";
const char kResetStalled[] = ": reset a client that stopped taking its replies";
const char kShedStalled[] = ": shed a client that took none of its replies, past the server's bounds";
const char kClosedQuiet[] = ": closed a client with nothing in flight, to make room for a new one";

// One read takes at most this much from a socket per pass.
constexpr size_t kReadSize = 2048;
// After an accept failed for want of descriptors or memory, the listening
// socket rests this long instead of waking every pass.
constexpr int64_t kAcceptBackoffMs = 100;
// A connection whose unread requests fill this much is not read until they are served.
constexpr int32_t kMaxReceiveBuffered = kMaxHeadBytes + static_cast<int32_t>(kMaxRequestBody);
// A send buffer that grew past this for a large reply gives its storage back
// once the reply has left, rather than keeping it while the connection idles.
constexpr int32_t kKeptSendCapacity = 64 * 1024;
// What the system takes of a connection's replies beyond what it has sent.
constexpr int kUnsentAhead = 128 * 1024;
// Room for a burst of connections between two passes: a short queue makes the
// kernel drop the excess, and those clients wait a second or more to retry.
constexpr int kListenBacklog = SOMAXCONN;

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS || error == EINTR;
}

void closeSocket(int& socket) {
    if (socket >= 0) {
        ::close(socket);
        socket = -1;
    }
}

// "port" or "a.b.c.d:port", the port decimal and at most 65535.
bool parseListeningAddress(const char* value, sockaddr_in& address) {
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const char* port = value;
    const char* colon = std::strrchr(value, ':');
    if (colon != nullptr) {
        const std::string host(value, colon);
        if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
            return false;
        }
        port = colon + 1;
    }
    if (*port == '\0' || std::strlen(port) > 5) {
        return false;
    }
    unsigned number = 0;
    for (const char* p = port; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        number = number * 10 + static_cast<unsigned>(*p - '0');
    }
    if (number > 65535) {
        return false;
    }
    address.sin_port = htons(static_cast<uint16_t>(number));
    return true;
}

bool openListeningSocket(HttpdServer* server, const sockaddr_in& address) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const int on = 1;
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, kListenBacklog) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
        closeSocket(fd);
        return false;
    }
    server->listeningSocket = fd;
    server->listeningAddress = bound;
    inet_ntop(AF_INET, &bound.sin_addr, server->localAddress, sizeof server->localAddress);
    return true;
}

// Descriptors are short: the clients wait in the listening queue until a
// connection closes or the pause ends. Logged once, when the refusals begin.
void refuseAccepting(HttpdServer* server, int64_t nowMs) {
    server->acceptPausedUntilMs = nowMs + kAcceptBackoffMs;
    if (!server->acceptRefused) {
        server->acceptRefused = true;
        Logger::log(LogLevel::Warning, server->settings.name + " stops accepting: fewer than " +
                                           std::to_string(server->settings.descriptorReserve) + " descriptors left");
    }
}

bool requestsHeld(const NetConnection* connection) {
    return connection->http != nullptr && connection->http->requestsHeld;
}

// What the system holds for the client: -1 when it will not say, and then
// the server says so once.
int64_t heldBySystem(NetConnection* connection) {
    HttpdServer* server = connection->server;
    const int64_t held = server->settings.heldBySystem(connection->socket);
    if (held < 0 && !server->systemSilent) {
        server->systemSilent = true;
        Logger::log(LogLevel::Warning, server->settings.name +
                                           ": the system does not say what it holds for a client (" +
                                           std::strerror(errno) + "); clients are judged by what waits in the server");
    }
    return held;
}

// Has the connection's stall clock take note of what waits for its client now.
void lookAt(NetConnection* connection, int64_t nowMs) {
    StallLook look;
    look.written = connection->bytesWritten;
    look.unsent = pendingSendBytes(connection);
    look.requestsWaiting = requestsHeld(connection) && connection->receiveBuffer.length > 0;
    // A client that has taken all it was sent leaves the system nothing to hold.
    if (!connection->server->systemSilent && look.written > connection->stall.taken()) {
        look.inSystem = std::max<int64_t>(heldBySystem(connection), 0);
    }
    if (connection->server->systemSilent) {
        // What the system took counts as taken; what waits in the server is
        // what the client has not taken: the clock runs while it waits and
        // none of it leaves.
        look.written += look.unsent;
        look.inSystem = look.unsent;
    }
    connection->stall.look(nowMs, look);
}

// The first connection closed for a reason is logged, those that follow
// counted.
void logDropped(HttpdServer* server, const char* why) {
    const std::string line = server->settings.name + why;
    server->dropLog.logCounted(LogLevel::Warning, line, line, 1);
}

// Closes a connection whose client has stopped taking its replies, and has the
// system drop what it still holds for it: a plain close leaves the socket
// sending on, megabytes to a client that never reads, for minutes.
void dropStalledConnection(NetConnection* connection, const char* why) {
    logDropped(connection->server, why);
    const linger reset{1, 0};
    setsockopt(connection->socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    closeConnection(connection);
}

// How the connection stands for a new client's claim to its place, as of the
// pass's look at it.
Standing standingOf(const NetConnection* connection, int64_t nowMs) {
    const HttpRecord* http = connection->http;
    if (http == nullptr || (connection->flags & (kCloseNow | kFinishAfterSending)) ||
        connection->sparedInPass == connection->server->pass) {
        return {};
    }
    if (connection->requestBeganMs != 0) {
        return {Standing::Kind::UnfinishedRequest, connection->requestBeganMs};
    }
    const int64_t stalledMs = connection->stall.stalledMs(nowMs);
    if (stalledMs > 0) {
        return {Standing::Kind::Stalled, nowMs - stalledMs};
    }
    const bool quiet = !connection->stall.busy() && connection->receiveBuffer.length == 0 && http->headLength == 0 &&
                       !http->awaitingReply && !http->requestsHeld && pendingSendBytes(connection) == 0;
    if (quiet) {
        return {Standing::Kind::Quiet, connection->stall.quietSinceMs(connection->lastIoMs)};
    }
    return {};
}

// What a second look at a connection finds: the pass looked at it before it
// waited, and its client may have moved since.
enum class SecondLook { StandsSo, Busy, Gone };

SecondLook lookAgain(NetConnection* connection, const Standing& standing, int64_t nowMs) {
    switch (standing.kind) {
    case Standing::Kind::Stalled:
        // Its client may have taken bytes since.
        lookAt(connection, nowMs);
        return connection->stall.stalledMs(nowMs) >= connection->server->settings.stalledAtBoundLimit.count()
                   ? SecondLook::StandsSo
                   : SecondLook::Busy;
    case Standing::Kind::Quiet: {
        // A request may have come since, or the client gone.
        char byte;
        const ssize_t count = ::recv(connection->socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (count > 0) {
            return SecondLook::Busy;
        }
        return count < 0 && wouldBlock(errno) ? SecondLook::StandsSo : SecondLook::Gone;
    }
    case Standing::Kind::UnfinishedRequest:
    case Standing::Kind::Serving:
        break;
    }
    return SecondLook::StandsSo;
}

// Every place is taken: the connection first in the replacement order gives
// its place up, once a second look finds it still standing so. Answers whether
// one did.
bool makeRoom(HttpdServer* server, int64_t nowMs) {
    std::vector<Standing>& standings = server->standings;
    std::vector<NetConnection*>& holders = server->standingConnections;
    standings.clear();
    holders.clear();
    for (NetConnection* connection = server->connections; connection != nullptr; connection = connection->next) {
        standings.push_back(standingOf(connection, nowMs));
        holders.push_back(connection);
    }
    for (;;) {
        const int first = server->replacementOrder.firstToGiveWay(standings, nowMs);
        if (first < 0) {
            return false;
        }
        NetConnection* connection = holders[static_cast<size_t>(first)];
        const Standing standing = standings[static_cast<size_t>(first)];
        switch (lookAgain(connection, standing, nowMs)) {
        case SecondLook::Busy:
            connection->sparedInPass = server->pass;
            standings[static_cast<size_t>(first)] = Standing();
            continue;
        case SecondLook::Gone:
            closeConnection(connection);
            return true;
        case SecondLook::StandsSo:
            break;
        }
        if (standing.kind == Standing::Kind::Stalled) {
            dropStalledConnection(connection, kShedStalled);
        } else {
            if (standing.kind == Standing::Kind::Quiet) {
                logDropped(server, kClosedQuiet);
            }
            closeConnection(connection);
        }
        return true;
    }
}

// Takes in one waiting client; answers false when there was none to take, or
// none could be.
bool acceptConnection(HttpdServer* server, int64_t nowMs) {
    const int reserve = server->settings.descriptorReserve;
    if (!descriptorsToSpare(server->listeningSocket, reserve) &&
        !(makeRoom(server, nowMs) && descriptorsToSpare(server->listeningSocket, reserve))) {
        refuseAccepting(server, nowMs);
        return false;
    }
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    const int fd =
        accept4(server->listeningSocket, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE) {
            refuseAccepting(server, nowMs);
        } else if (errno == ENOBUFS || errno == ENOMEM) {
            server->acceptPausedUntilMs = nowMs + kAcceptBackoffMs;
        }
        return false;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<int64_t>(fd) >= static_cast<int64_t>(limit.rlim_cur) - reserve) {
        // Another thread took the descriptor probed a moment ago.
        ::close(fd);
        refuseAccepting(server, nowMs);
        return false;
    }
    if (server->acceptRefused) {
        server->acceptRefused = false;
        Logger::log(LogLevel::Info, server->settings.name + " accepts again");
    }
    if (server->connectionCount >= server->settings.maxConnections && !makeRoom(server, nowMs)) {
        ::close(fd);
        return false;
    }
    // A reply's last small write goes out at once instead of waiting for the
    // client's delayed acknowledgement; without it replies are only slower.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The system takes a reply only a little ahead of what it has sent: a
    // client that never reads holds a few hundred kilobytes of its memory, not
    // megabytes; a client that reads is sent to as fast, since what is in
    // flight does not count.
    setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kUnsentAhead, sizeof kUnsentAhead);
    NetConnection* connection = createConnection(server, fd, nowMs);
    if (connection == nullptr || connection->http == nullptr) {
        return connection != nullptr;
    }
    HttpdConnection& request = connection->http->connection;
    inet_ntop(AF_INET, &peer.sin_addr, request.remoteIp, sizeof request.remoteIp);
    request.remotePort = ntohs(peer.sin_port);
    return true;
}

bool clientWaiting(int listeningSocket) {
    pollfd entry{listeningSocket, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN);
}

void echoWakeup(HttpdServer* server) {
    char byte;
    if (::recv(server->wakeupSockets[1], &byte, 1, 0) == 1) {
        ::send(server->wakeupSockets[1], &byte, 1, MSG_NOSIGNAL);
    }
}

// Serves the requests a connection had to leave waiting, once the replies
// before them have left.
void resumeRequests(NetConnection* connection) {
    if (requestsHeld(connection) && !connection->server->destroying && !mustHoldRequests(connection)) {
        processRequests(connection);
    }
}

// Notes when the connection began to wait on an unfinished request: some of
// its head or body has come, not all, and nothing else (a reply of its own,
// room for replies) holds it.
void followRequestWait(NetConnection* connection, int64_t nowMs) {
    const HttpRecord* http = connection->http;
    const bool waits = http != nullptr && !http->awaitingReply && !http->requestsHeld &&
                       !(connection->flags & (kFinishAfterSending | kCloseNow)) &&
                       (http->headLength != 0 || connection->receiveBuffer.length > 0);
    if (!waits) {
        connection->requestBeganMs = 0;
    } else if (connection->requestBeganMs == 0) {
        connection->requestBeganMs = nowMs;
    }
}

// Delivers the Poll event and closes the connection when it has been idle too
// long, its client has stopped taking its replies or its request head is
// overdue; answers false when the connection is gone.
bool pollStep(NetConnection* connection, int64_t nowMs) {
    HttpdServer* server = connection->server;
    const HttpdSettings& settings = server->settings;
    if (connection->http != nullptr && server->handler != nullptr &&
        server->handler(&connection->http->connection, HttpdEvent::Poll) == HttpdResult::Done) {
        connection->flags |= kFinishAfterSending;
    }
    lookAt(connection, nowMs);
    followRequestWait(connection, nowMs);
    if (connection->stall.stalledMs(nowMs) >= settings.stalledReplyLimit.count()) {
        dropStalledConnection(connection, kResetStalled);
        return false;
    }
    const bool headOverdue = connection->requestBeganMs != 0 && connection->http->headLength == 0 &&
                             nowMs - connection->requestBeganMs > settings.headTimeLimit.count();
    if (connection->stall.idle(nowMs, connection->lastIoMs, settings.idleLimit.count()) || headOverdue) {
        closeConnection(connection);
        return false;
    }
    return true;
}

// The replies hold more memory than the server allows them, taken bytes included.
bool pastHeldBound(const HttpdServer* server) {
    return server->queuedBytes + server->takenBytesHeld > server->settings.maxServerHeldBytes;
}

// Past the server's bounds, the connections whose clients have taken none of
// their replies for the bounds' short limit leave, the one holding the most
// first, until the rest fits. Their clocks are looked at again first: a
// client may have taken bytes since the pass began.
void shedStalledHolders(HttpdServer* server, int64_t nowMs) {
    const HttpdSettings& settings = server->settings;
    const auto pastBounds = [&] {
        return server->queuedBytes > settings.maxServerQueuedBytes || pastHeldBound(server);
    };
    if (!pastBounds()) {
        return;
    }
    std::vector<std::pair<int64_t, NetConnection*>> stalled;
    for (NetConnection* connection = server->connections; connection != nullptr; connection = connection->next) {
        lookAt(connection, nowMs);
        if (connection->stall.stalledMs(nowMs) >= settings.stalledAtBoundLimit.count()) {
            stalled.emplace_back(pendingSendBytes(connection), connection);
        }
    }
    std::stable_sort(stalled.begin(), stalled.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < stalled.size() && pastBounds(); ++i) {
        dropStalledConnection(stalled[i].second, kShedStalled);
    }
}

void readConnection(NetConnection* connection, int64_t nowMs) {
    connection->lastIoMs = nowMs;
    char bytes[kReadSize];
    const ssize_t count = ::recv(connection->socket, bytes, sizeof bytes, 0);
    if (count > 0) {
        receiveBytes(connection, bytes, static_cast<size_t>(count));
        followRequestWait(connection, nowMs);
    } else if (count == 0) {
        // The peer sends no more: let what is already queued for it leave first.
        connection->flags |= pendingSendBytes(connection) > 0 ? kFinishAfterSending : kCloseNow;
    } else if (!wouldBlock(errno)) {
        connection->flags |= kCloseNow;
    }
}

// Sends at most `most` of what waits; answers the bytes the system took.
int64_t writeConnection(NetConnection* connection, int64_t nowMs, int64_t most) {
    connection->lastIoMs = nowMs;
    IoBuffer& output = connection->sendBuffer;
    const int64_t count = sendPending(connection, most);
    if (count > 0) {
        connection->bytesWritten += count;
    }
    if (count > 0 && output.length == 0 && output.capacity > kKeptSendCapacity) {
        bufferFree(&output);  // a large reply has left: its room goes back
    }
    if (count < 0 && !wouldBlock(errno)) {
        connection->flags |= kCloseNow;
    }
    if (pendingSendBytes(connection) == 0 && (connection->flags & kFinishAfterSending)) {
        connection->flags |= kCloseNow;
    }
    return count > 0 ? count : 0;
}

// Whether the connection may send in this pass: it has bytes waiting and the
// system room for them, or it had none waiting when the pass began (its
// replies were made in this pass: the system has room for them).
bool maySend(const NetConnection* connection, const std::vector<pollfd>& watched) {
    if (connection->pollIndex < 0 || (connection->flags & kCloseNow) || pendingSendBytes(connection) == 0) {
        return false;
    }
    const pollfd& entry = watched[static_cast<size_t>(connection->pollIndex)];
    return !(entry.events & POLLOUT) || (entry.revents & (POLLOUT | POLLHUP | POLLERR));
}

// Sends what the connections may, in their turns within the pass's share.
void writeReplies(HttpdServer* server, const std::vector<pollfd>& watched, int64_t nowMs) {
    server->writeShare.writePass(
        server->connections, [&](NetConnection* connection) { return maySend(connection, watched); },
        [&](NetConnection* connection, int64_t most) {
            const int64_t taken = writeConnection(connection, nowMs, most);
            // Room again: the next replies are made now, and leave in the next pass.
            if (!(connection->flags & kCloseNow)) {
                resumeRequests(connection);
            }
            return taken;
        });
}

}  // namespace

int64_t systemHeldBytes(int socket) {
    int held = 0;
    return ::ioctl(socket, SIOCOUTQ, &held) == 0 ? held : -1;
}

int64_t httpdNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool descriptorsToSpare(int anyOpen, int reserve) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return true;
    }
    // Descriptors are handed out lowest first: the duplicate gets the number
    // that the next accept would get.
    const int lowestFree = fcntl(anyOpen, F_DUPFD_CLOEXEC, 0);
    if (lowestFree < 0) {
        return false;
    }
    ::close(lowestFree);
    return static_cast<int64_t>(lowestFree) < static_cast<int64_t>(limit.rlim_cur) - reserve;
}

bool mustHoldRequests(const NetConnection* connection) {
    const HttpdServer* server = connection->server;
    const int64_t pending = pendingSendBytes(connection);
    return pending > server->settings.maxQueuedReplyBytes ||
           (pending > 0 && server->queuedBytes > server->settings.maxServerQueuedBytes) || pastHeldBound(server);
}

NetConnection* createConnection(HttpdServer* server, int socket, int64_t nowMs) {
    NetConnection* connection = new (std::nothrow) NetConnection;
    if (connection == nullptr) {
        if (socket >= 0) {
            ::close(socket);
        }
        return nullptr;
    }
    connection->server = server;
    connection->socket = socket;
    connection->lastIoMs = nowMs;
    connection->sendBuffer.tally = &server->queuedBytes;
    connection->sendBuffer.skippedTally = &server->takenBytesHeld;
    connection->next = server->connections;
    if (server->connections != nullptr) {
        server->connections->prev = connection;
    }
    server->connections = connection;
    ++server->connectionCount;

    HttpRecord* http = new (std::nothrow) HttpRecord;
    if (http == nullptr) {
        connection->flags |= kCloseNow;
        return connection;
    }
    http->netConnection = connection;
    http->server = server;
    HttpdConnection& request = http->connection;
    request.localIp = server->localAddress;
    request.localPort = ntohs(server->listeningAddress.sin_port);
    request.serverParam = server->userData;
    request.netConnection = connection;
    connection->http = http;
    return connection;
}

void closeConnection(NetConnection* connection) {
    HttpdServer* server = connection->server;
    if (connection->http != nullptr && server->handler != nullptr) {
        server->handler(&connection->http->connection, HttpdEvent::Close);
    }
    delete connection->http;
    connection->http = nullptr;
    if (connection->prev != nullptr) {
        connection->prev->next = connection->next;
    } else {
        server->connections = connection->next;
    }
    if (connection->next != nullptr) {
        connection->next->prev = connection->prev;
    }
    --server->connectionCount;
    server->writeShare.forget(connection);
    closeSocket(connection->socket);
    dropPending(connection);
    delete connection;
    // A descriptor is free again: a refused accept may be tried at once.
    if (server->acceptRefused) {
        server->acceptPausedUntilMs = 0;
    }
}

void receiveBytes(NetConnection* connection, const char* bytes, size_t length) {
    if (connection->flags & (kFinishAfterSending | kCloseNow)) {
        return;
    }
    if (bufferAppend(&connection->receiveBuffer, bytes, length) != length) {
        connection->flags |= kCloseNow;
        return;
    }
    processRequests(connection);
}

HttpdServer* mg_create_server(void* userData, HttpdHandler handler, const HttpdSettings& settings) {
    HttpdServer* server = new (std::nothrow) HttpdServer(settings);
    if (server == nullptr) {
        return nullptr;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, server->wakeupSockets) != 0) {
        delete server;
        return nullptr;
    }
    server->userData = userData;
    server->handler = handler;
    for (int i = 0; i < OptionCount; ++i) {
        if (kOptionDefaults[i] != nullptr) {
            server->options[i] = kOptionDefaults[i];
        }
    }
    std::snprintf(server->localAddress, sizeof server->localAddress, "0.0.0.0");
    return server;
}

const char* setOption(HttpdServer* server, const char* name, const char* value) {
    int index = 0;
    while (index < OptionCount && std::strcmp(kOptionNames[index], name) != 0) {
        ++index;
    }
    if (index == OptionCount) {
        return kNoSuchOption;
    }
    server->options[index].reset();
    if (value != nullptr) {
        server->options[index] = value;
    }
    if (index != OptionListeningPort) {
        return nullptr;
    }
    closeSocket(server->listeningSocket);
    sockaddr_in address;
    if (value == nullptr || !parseListeningAddress(value, address) || !openListeningSocket(server, address)) {
        return kCannotBind;
    }
    if (std::strcmp(value, "0") == 0) {
        server->options[index] = std::to_string(ntohs(server->listeningAddress.sin_port));
    }
    return nullptr;
}

int pollServer(HttpdServer* server, int milliseconds) {
    if (server == nullptr) {
        return 0;
    }
    ++server->pass;
    int64_t nowMs = httpdNowMs();
    std::vector<pollfd>& watched = server->pollSet;
    watched.clear();
    const bool listening = server->listeningSocket >= 0 && nowMs >= server->acceptPausedUntilMs && !server->destroying;
    if (listening) {
        watched.push_back({server->listeningSocket, POLLIN, 0});
    }
    const size_t wakeupIndex = watched.size();
    watched.push_back({server->wakeupSockets[1], POLLIN, 0});

    shedStalledHolders(server, nowMs);
    server->dropLog.flushDue();
    for (NetConnection *connection = server->connections, *next = nullptr; connection != nullptr; connection = next) {
        next = connection->next;
        connection->pollIndex = -1;
        if (!pollStep(connection, nowMs)) {
            continue;
        }
        resumeRequests(connection);
        const bool sending = pendingSendBytes(connection) > 0;
        if (!sending && (connection->flags & (kCloseNow | kFinishAfterSending))) {
            closeConnection(connection);
            continue;
        }
        short events = 0;
        // A connection whose requests wait is not read: what it sends meanwhile
        // stays with the system, which slows the client down.
        if (!(connection->flags & (kCloseNow | kFinishAfterSending)) && !server->destroying &&
            connection->receiveBuffer.length < kMaxReceiveBuffered && !requestsHeld(connection)) {
            events |= POLLIN;
        }
        if (sending) {
            events |= POLLOUT;
        }
        connection->pollIndex = static_cast<int>(watched.size());
        watched.push_back({connection->socket, events, 0});
    }

    const int ready = ::poll(watched.data(), watched.size(), milliseconds < 0 ? 0 : milliseconds);
    nowMs = httpdNowMs();
    if (ready > 0) {
        if (listening && (watched[0].revents & POLLIN)) {
            // Every client waiting is taken in, a burst of hundreds at once:
            // what their replies cost a pass is bounded apart. A place is made
            // for a client only while one waits.
            int accepted = 0;
            while (acceptConnection(server, nowMs) && ++accepted < server->settings.maxConnections &&
                   clientWaiting(server->listeningSocket)) {}
        }
        if (watched[wakeupIndex].revents & POLLIN) {
            echoWakeup(server);
        }
        for (NetConnection* connection = server->connections; connection != nullptr; connection = connection->next) {
            if (connection->pollIndex < 0) {
                continue;  // accepted in this pass
            }
            const pollfd& entry = watched[static_cast<size_t>(connection->pollIndex)];
            const short events = entry.revents;
            if (events & POLLNVAL) {
                connection->flags |= kCloseNow;
                continue;
            }
            if ((entry.events & POLLIN) && (events & (POLLIN | POLLHUP | POLLERR))) {
                readConnection(connection, nowMs);
            } else if ((events & (POLLHUP | POLLERR)) && !(entry.events & POLLOUT)) {
                connection->flags |= kCloseNow;  // gone, and nothing to tell it
            }
        }
        // The replies made just now leave in this pass too.
        writeReplies(server, watched, nowMs);
    }

    int walked = 0;
    for (NetConnection *connection = server->connections, *next = nullptr; connection != nullptr; connection = next) {
        next = connection->next;
        ++walked;
        if (connection->flags & kCloseNow) {
            closeConnection(connection);
        }
    }
    return walked;
}

void destroyServer(HttpdServer** server) {
    if (server == nullptr || *server == nullptr) {
        return;
    }
    HttpdServer* s = *server;
    s->destroying = true;
    pollServer(s, 0);
    closeSocket(s->listeningSocket);
    closeSocket(s->wakeupSockets[0]);
    closeSocket(s->wakeupSockets[1]);
    while (s->connections != nullptr) {
        closeConnection(s->connections);
    }
    delete s;
    *server = nullptr;
}

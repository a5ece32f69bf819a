#pragma once

#include "core/LogRepeatFilter.h"
#include "web/httpd/HttpdConnection.h"
#include "web/httpd/ReplacementOrder.h"
#include "web/httpd/WriteShare.h"

#include <netinet/in.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct NetConnection;

// More open connections than this and a new one takes the place of another,
// in the order of ReplacementOrder: the one that has waited longest on an
// unfinished request, else the one quiet longest, else the one whose
// client has taken none of its replies longest (for at least
// kStalledAtBoundLimit); when none may give its place, the new one is closed
// at once. Likewise when descriptors run short.
constexpr int kMaxConnections = 1024;
// A connection's next request is not handled while more than this of its
// earlier replies still waits to be sent: a client that sends requests and
// never reads holds at most this (and the one reply that passed it).
constexpr int64_t kMaxQueuedReplyBytes = 1024 * 1024;
// Nor, for a connection that still has replies waiting itself, while more
// than this waits over all the connections of one server: clients that do not
// read hold back themselves, not the others. Bytes the system has taken do
// not count.
constexpr int64_t kMaxServerQueuedBytes = 32 * 1024 * 1024;
// Nor, for any connection, while the replies of one server hold more than this
// in memory: what waits, and what the system has taken but the storage still
// holds. A flood of clients that each ask once and never read stops here.
constexpr int64_t kMaxServerHeldBytes = 128 * 1024 * 1024;
// A connection whose client has taken none of the bytes that the system
// holds for it for this long is reset: its client has stopped reading. Long,
// since a client may pause between its reads (a script, a page in the
// background) and the server's bounds, not this, keep what it holds in check;
// the idle limit does not cut it shorter.
constexpr std::chrono::milliseconds kStalledReplyLimit{60000};
// Past the server's bounds this is enough: the connection holding most of what
// waits, of those whose clients have taken nothing for this long, goes first;
// at the connection bound, the one whose client has taken nothing longest
// gives its place to a new one.
constexpr std::chrono::milliseconds kStalledAtBoundLimit{1000};
// A request head must be complete this long after its first byte, however
// slowly its bytes come.
constexpr std::chrono::milliseconds kHeadTimeLimit{10000};
// One pass hands the system at most this much of the replies that are not
// small (below), the connections taking turns from where the last pass
// stopped (WriteShare). The system takes a reply only a little ahead of what
// it has sent, but a client close by that reads at once is sent megabytes a
// pass: a burst of hundreds of them costs a pass no more than this, so the
// pass after it, and the clients it answers, come soon.
constexpr int64_t kMostBytesWrittenPerPass = 4 * 1024 * 1024;
// A connection with no more than this to send sends it in whatever pass it
// can, however much the pass has written: a small reply never waits for its
// turn behind large ones.
constexpr int64_t kSmallReplyBytes = 64 * 1024;
// The last descriptors below the process's limit are never taken by a
// server's connections: the relay and the recording need them. Past this the
// server stops accepting until a descriptor is free again.
constexpr int kDescriptorReserve = 64;

// What the system still holds of the bytes written to a socket (sent and not
// acknowledged, or not sent yet); -1 when it will not say.
int64_t systemHeldBytes(int socket);

// The bounds of one server; the defaults are those of the program, a test may
// shorten them.
struct HttpdSettings {
    // A connection without a read or a write for longer than this is closed,
    // unless bytes or requests wait for it (the stall limits govern those).
    std::chrono::milliseconds idleLimit{30000};
    std::chrono::milliseconds stalledReplyLimit = kStalledReplyLimit;
    std::chrono::milliseconds stalledAtBoundLimit = kStalledAtBoundLimit;
    std::chrono::milliseconds headTimeLimit = kHeadTimeLimit;
    int maxConnections = kMaxConnections;
    int64_t maxQueuedReplyBytes = kMaxQueuedReplyBytes;
    int64_t maxServerQueuedBytes = kMaxServerQueuedBytes;
    int64_t maxServerHeldBytes = kMaxServerHeldBytes;
    int descriptorReserve = kDescriptorReserve;
    int64_t mostBytesWrittenPerPass = kMostBytesWrittenPerPass;
    // The start of the server's log lines, for example "web(8080)".
    std::string name = "HTTP server";
    // Asks the system what it holds for a client; a test may stand in for a
    // system that will not say.
    int64_t (*heldBySystem)(int socket) = systemHeldBytes;
};

// Indices into HttpdServer::options, in the order of the option table.
enum HttpdOption {
    OptionAccessControlList,
    OptionAccessLogFile,
    OptionDocumentRoot,
    OptionExtraMimeTypes,
    OptionHideFilesPatterns,
    OptionIndexFiles,
    OptionListeningPort,
    OptionSsiPattern,
    OptionUrlRewrites,
    OptionCount
};

// One embedded HTTP server: it has no thread of its own; its user calls
// pollServer over and over from one thread, and every handler call runs there.
struct HttpdServer {
    explicit HttpdServer(const HttpdSettings& settings = HttpdSettings())
        : settings(settings),
          writeShare(settings.mostBytesWrittenPerPass, kSmallReplyBytes),
          replacementOrder(settings.stalledAtBoundLimit.count()) {}

    void* userData = nullptr;
    sockaddr_in listeningAddress{};
    int listeningSocket = -1;
    NetConnection* connections = nullptr;  // most recently accepted first
    // A connected pair: the poll watches wakeupSockets[1] and echoes what it
    // reads there, so a byte written to wakeupSockets[0] ends a waiting poll.
    int wakeupSockets[2] = {-1, -1};
    HttpdHandler handler = nullptr;
    std::optional<std::string> options[OptionCount];
    char localAddress[48] = {};

    HttpdSettings settings;
    int connectionCount = 0;
    int64_t acceptPausedUntilMs = 0;  // accept failed for want of descriptors: wait a little
    // Descriptors ran short: accepting waits until a connection closes or the
    // pause ends; the refusal is logged once, when it begins.
    bool acceptRefused = false;
    // The bytes waiting in the send buffers of all connections.
    int64_t queuedBytes = 0;
    // The bytes the system has taken that still take room: of shared replies
    // until every connection has sent its piece, and at the front of send
    // buffers until the rest moves or leaves.
    int64_t takenBytesHeld = 0;
    std::vector<pollfd> pollSet;
    WriteShare writeShare;
    ReplacementOrder replacementOrder;
    // How each connection stood when a new client last needed a place, and
    // the connection each entry is of.
    std::vector<Standing> standings;
    std::vector<NetConnection*> standingConnections;
    // The clients reset for want of reading, those shed at the bounds and the
    // quiet ones closed for new clients: the first of each kind is logged,
    // those that follow counted, at most once a minute, so that a standing
    // crowd does not fill the log.
    LogRepeatFilter dropLog{3, std::chrono::minutes(1)};
    // The system would not say what it holds for a client: said once, and
    // clients are judged by what waits for them in the server instead.
    bool systemSilent = false;
    // Set by destroyServer: its last pass sends what is queued and reads nothing,
    // so no new request reaches the handler.
    bool destroying = false;
    // The number of the current poll pass: the requests handled in one pass
    // are answered at one instant.
    uint64_t pass = 0;
};

// A new server that does not listen yet; null when its wake-up pair cannot be made.
HttpdServer* mg_create_server(void* userData, HttpdHandler handler, const HttpdSettings& settings = HttpdSettings());

// Sets an option; answers null, or "No such option" or "Cannot bind to port".
const char* setOption(HttpdServer* server, const char* name, const char* value);

// One pass over the sockets, waiting at most `milliseconds` for activity;
// answers the number of connections walked at the end of the pass.
int pollServer(HttpdServer* server, int milliseconds);

// Makes a last pass, closes every socket (each connection gets its Close
// event), frees the server and sets the caller's pointer to null.
void destroyServer(HttpdServer** server);

// Monotonic milliseconds, the clock of the idle limit.
int64_t httpdNowMs();

// Whether a connection may take one more descriptor: the lowest free one (the
// one an accept would get) lies below the soft limit less the reserve. Probes
// with a descriptor of its own, given as `anyOpen`.
bool descriptorsToSpare(int anyOpen, int reserve);

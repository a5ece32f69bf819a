#pragma once

#include "web/httpd/HttpdConnection.h"

#include <netinet/in.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct NetConnection;

// More open connections than this and a new one is closed at once.
constexpr int kMaxConnections = 1024;

// The bounds of one server; the defaults are those of the program, a test may
// shorten them.
struct HttpdSettings {
    // A connection without a read or a write for longer than this is closed.
    std::chrono::milliseconds idleLimit{30000};
    int maxConnections = kMaxConnections;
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
    std::vector<pollfd> pollSet;
    // Set by destroyServer: its last pass sends what is queued and reads nothing,
    // so no new request reaches the handler.
    bool destroying = false;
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

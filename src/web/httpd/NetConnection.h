#pragma once

#include "web/httpd/HttpdConnection.h"
#include "web/httpd/IoBuffer.h"
#include "web/httpd/SharedBytes.h"
#include "web/httpd/StallClock.h"

#include <cstdint>
#include <deque>
#include <vector>

struct HttpdServer;
struct NetConnection;

// Values of NetConnection::flags.
constexpr unsigned kFinishAfterSending = 0x01;  // close once the send buffer is empty
constexpr unsigned kCloseNow = 0x10;            // close at the end of the poll pass
constexpr unsigned kChunkedBody = 0x40;         // the header block is ended, the body goes as chunks
constexpr unsigned kChunkedBodyEnded = 0x80;    // the terminating chunk has been written

// The HTTP state of one accepted connection.
struct HttpRecord {
    enum class Endpoint { None, Handler };

    NetConnection* netConnection = nullptr;
    HttpdConnection connection;
    HttpdServer* server = nullptr;
    Endpoint endpoint = Endpoint::None;
    std::vector<char> head;   // owned copy of the request head; the texts point into it
    int32_t headLength = 0;   // 0 while incomplete, negative when invalid
    int32_t headScanned = 0;  // bytes of the receive buffer already searched for the head's end
    int64_t bodyLength = 0;   // from "Content-Length"
    // The handler answered More: its reply follows from Poll events, and a
    // further request stays buffered until the connection ends.
    bool awaitingReply = false;
    // The next request waits until enough of the replies before it has left
    // (kMaxQueuedReplyBytes, kMaxServerQueuedBytes); the connection is not
    // read meanwhile.
    bool requestsHeld = false;
};

// One accepted socket, linked into its server's list (most recent first).
struct NetConnection {
    NetConnection* prev = nullptr;
    NetConnection* next = nullptr;
    HttpdServer* server = nullptr;
    int socket = -1;
    int64_t lastIoMs = 0;  // monotonic milliseconds of the last read or write
    // What the system has taken of its replies so far; less what it still
    // holds, what its client has taken.
    int64_t bytesWritten = 0;
    // Since when its client has taken none of what waits for it.
    StallClock stall;
    // When the first byte of the request it waits for came; 0 while it waits
    // for none (or for no byte yet), or something else holds it.
    int64_t requestBeganMs = 0;
    // The pass in which a second look found its client busy after all: it
    // keeps its place for the rest of the pass.
    uint64_t sparedInPass = 0;
    IoBuffer receiveBuffer;
    // Replies shared with other connections leave first, then sendBuffer's
    // bytes, which were written after them.
    std::deque<SharedPiece> sharedQueue;
    int64_t sharedLength = 0;  // bytes of sharedQueue still to send
    IoBuffer sendBuffer;
    HttpRecord* http = nullptr;  // none until accepted, and again once closed
    unsigned flags = 0;
    int pollIndex = -1;  // its place in the current poll pass, -1 when not watched
};

// Makes a connection for an accepted socket, links it at the head of the
// server's list and gives it its HTTP record (a connection whose record cannot
// be made is flagged close now). Null when memory is short.
NetConnection* createConnection(HttpdServer* server, int socket, int64_t nowMs);

// Gives the handler its Close event, unlinks the connection, closes its socket
// and frees it.
void closeConnection(NetConnection* connection);

// Hands freshly received bytes to request processing.
void receiveBytes(NetConnection* connection, const char* bytes, size_t length);

// Whether the connection's next request has to wait for its replies, or
// those of the whole server, to leave first.
bool mustHoldRequests(const NetConnection* connection);

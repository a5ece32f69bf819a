#pragma once

#include <cstddef>
#include <cstdint>

struct NetConnection;

// What the library tells a handler about a connection.
enum class HttpdEvent : int {
    Poll = 100,       // once per poll pass, before the sockets are watched
    Request = 103,    // a request head and its whole body have arrived
    Close = 105,      // the connection is about to be closed
    HttpError = 107,  // the library is about to write an error reply (statusCode holds it)
};

// A handler's answer to an event.
enum class HttpdResult : int {
    NotHandled = 0,  // the library answers the request itself
    Done = 1,        // the reply is complete
    More = 2,        // the reply follows from later Poll events
};

constexpr int kMaxHeaders = 30;

struct HttpdHeader {
    const char* name;
    const char* value;
};

// The part of a connection that a handler sees. The request texts point into the
// library's copy of the request head and stay valid until the request ends.
struct HttpdConnection {
    const char* requestMethod = nullptr;  // "GET", "POST", ...
    const char* uri = nullptr;            // percent-decoded, normalised path without the query
    const char* httpVersion = nullptr;    // after "HTTP/", for example "1.1"
    const char* queryString = nullptr;    // after the first '?', not decoded; null when absent
    char remoteIp[48] = {};
    const char* localIp = nullptr;
    uint16_t remotePort = 0;
    uint16_t localPort = 0;
    int32_t numHeaders = 0;
    HttpdHeader headers[kMaxHeaders] = {};  // in arrival order
    const char* content = nullptr;          // the body, in place in the receive buffer
    size_t contentLength = 0;
    int32_t statusCode = 0;           // 0 until a status line is written for the current reply
    void* serverParam = nullptr;      // the server's user data
    void* connectionParam = nullptr;  // the user's slot; the library never reads it
    // The library's side of the connection: its send buffer and flags, for
    // users that write raw bytes and end header blocks themselves.
    NetConnection* netConnection = nullptr;
};

using HttpdHandler = HttpdResult (*)(HttpdConnection* connection, HttpdEvent event);

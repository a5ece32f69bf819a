#pragma once

#include "web/httpd/HttpdConnection.h"

#include <cstddef>
#include <cstdint>

struct NetConnection;

// A request head longer than this is refused with 413.
constexpr int32_t kMaxHeadBytes = 16384;
// A request body longer than this is refused with 413 before any of it is kept.
constexpr int64_t kMaxRequestBody = 1024 * 1024;

// The length of the request head at the start of `bytes` (up to and including
// the empty line), 0 while it is incomplete, -1 when it holds a byte below 128
// that is neither printable nor CR nor LF. `scanned` carries how far an earlier
// call got over the same bytes, so a head that arrives piecemeal is searched once.
int32_t requestHeadLength(const char* bytes, int32_t length, int32_t* scanned);

// The verdict on a parsed head: 0 when it may be served, else the status of
// the error reply.
struct ParsedHead {
    int errorStatus = 0;
    int64_t bodyLength = 0;
};

// Splits a NUL-terminated copy of a request head in place into the
// connection's request fields, and checks them.
ParsedHead parseRequestHead(char* head, HttpdConnection* connection);

// Serves every complete request in the connection's receive buffer, in order.
void processRequests(NetConnection* connection);

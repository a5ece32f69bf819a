#pragma once

#include "web/httpd/HttpdConnection.h"

#include <cstddef>

// The functions a handler answers with. They only append to the connection's
// send buffer; the bytes leave from the poll pass, from the one that made them
// when the system has room.

#if defined(__GNUC__)
#define HTTPD_PRINTF(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define HTTPD_PRINTF(formatIndex, firstArgument)
#endif

// The reason phrase of a status code ("Server Error" for codes it does not know).
const char* statusText(int code);

// The status line, unless one was written already for this reply.
void sendStatus(HttpdConnection* connection, int code);

// One header line, after the status line for 200 when none was written.
void sendHeader(HttpdConnection* connection, const char* name, const char* value);

// Ends the header block with "Transfer-Encoding: chunked" and starts the chunked body.
void beginChunkedBody(HttpdConnection* connection);

// One chunk; a length of 0 writes the terminating chunk, ending the header block
// first when the body has not begun (an empty body keeps its framing).
void writeChunk(NetConnection* connection, const void* bytes, size_t length);

// beginChunkedBody and then the bytes as one chunk (the terminating chunk for 0).
void sendData(HttpdConnection* connection, const void* bytes, size_t length);

// beginChunkedBody and then the formatted text as one chunk, when it is not empty.
void printfData(HttpdConnection* connection, const char* format, ...) HTTPD_PRINTF(2, 3);

// Appends the formatted text as it stands.
void connPrintf(HttpdConnection* connection, const char* format, ...) HTTPD_PRINTF(2, 3);

// snprintf that always ends the buffer with a NUL and answers the length kept.
size_t formatString(char* buffer, size_t size, const char* format, ...) HTTPD_PRINTF(3, 4);

// The value of the first header of that name (letter case ignored), or null.
const char* getHeader(const HttpdConnection* connection, const char* name);

// Whether the connection serves another request after this one.
bool shouldKeepAlive(const HttpdConnection* connection);

// Whether the client has gone: it closed its side of the connection with
// nothing more to read, or the connection failed. For a handler about to do
// costly work for a reply that nobody may read.
bool peerHasGone(const HttpdConnection* connection);

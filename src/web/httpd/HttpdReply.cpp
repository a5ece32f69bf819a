/*
 * Builds reply bytes by appending them to a connection's send buffer. The first call that needs a
 * status line writes it and records the code in statusCode, so later status or header calls keep
 * it. beginChunkedBody closes the header block once, tracked by the kChunkedBody flag, and each
 * later chunk is hex-sized. A zero-length chunk ends the body and sets kChunkedBodyEnded, after
 * which writeChunk drops everything. Other helpers format text, look up request headers, decide
 * keep-alive and probe whether the client is still connected.
 */
#include "web/httpd/HttpdReply.h"

#include "web/httpd/NetConnection.h"

#include <strings.h>
#include <sys/socket.h>

#include <cerrno>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// vsnprintf without a length limit: starts at 8192 bytes and grows as needed.
std::string formatText(const char* format, va_list arguments) {
    std::vector<char> buffer(8192);
    // The first vsnprintf pass uses up a va_list, so it works on a copy and keeps `arguments` for
    // a second pass.
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    if (length < 0) {
        return std::string();
    }
    // The returned length leaves out the NUL, so a length equal to the buffer size is already
    // truncated. A 10000-byte text gets a 10001-byte buffer and is formatted again.
    if (static_cast<size_t>(length) >= buffer.size()) {
        buffer.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
    }
    return std::string(buffer.data(), static_cast<size_t>(length));
}

void append(HttpdConnection* connection, const std::string& text) {
    bufferAppend(&connection->netConnection->sendBuffer, text.data(), text.size());
}

}  // namespace

const char* statusText(int code) {
    switch (code) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Request Entity Too Large";
    case 415:
        return "Unsupported Media Type";
    case 423:
        return "Locked";
    case 501:
        return "Not Implemented";
    default:
        return "Server Error";
    }
}

void sendStatus(HttpdConnection* connection, int code) {
    // A nonzero code means this reply already has its status line; a sendHeader after
    // sendStatus(404) keeps the 404.
    if (connection->statusCode != 0) {
        return;
    }
    connection->statusCode = code;
    connPrintf(connection, "HTTP/1.1 %d %s\r\n", code, statusText(code));
}

void sendHeader(HttpdConnection* connection, const char* name, const char* value) {
    sendStatus(connection, 200);
    connPrintf(connection, "%s: %s\r\n", name, value);
}

void beginChunkedBody(HttpdConnection* connection) {
    NetConnection* net = connection->netConnection;
    if (net->flags & kChunkedBody) {
        return;
    }
    sendStatus(connection, 200);
    connPrintf(connection, "%s: %s\r\n", "Transfer-Encoding", "chunked");
    // This blank line ends the header block, so headers cannot be added once the chunked body has
    // begun.
    bufferAppend(&net->sendBuffer, "\r\n", 2);
    net->flags |= kChunkedBody;
}

void writeChunk(NetConnection* connection, const void* bytes, size_t length) {
    if (connection->flags & kChunkedBodyEnded) {
        // Nothing may follow the terminating chunk of a reply.
        return;
    }
    if (length == 0) {
        // An empty body must still carry its chunked framing, so the header block is closed before
        // the terminator. Without an HTTP record, only the terminator is appended.
        if (!(connection->flags & kChunkedBody) && connection->http != nullptr) {
            beginChunkedBody(&connection->http->connection);
        }
        bufferAppend(&connection->sendBuffer, "0\r\n\r\n", 5);
        connection->flags |= kChunkedBodyEnded;
        return;
    }
    char size[24];
    // Chunk sizes are hexadecimal: 300 bytes give "12C\r\n".
    const size_t sizeLength = formatString(size, sizeof size, "%zX\r\n", length);
    bufferAppend(&connection->sendBuffer, size, sizeLength);
    bufferAppend(&connection->sendBuffer, bytes, length);
    bufferAppend(&connection->sendBuffer, "\r\n", 2);
}

void sendData(HttpdConnection* connection, const void* bytes, size_t length) {
    beginChunkedBody(connection);
    writeChunk(connection->netConnection, bytes, length);
}

void printfData(HttpdConnection* connection, const char* format, ...) {
    beginChunkedBody(connection);
    va_list arguments;
    va_start(arguments, format);
    const std::string text = formatText(format, arguments);
    va_end(arguments);
    // An empty text would make a zero-length chunk, which would end the body. A formatting failure
    // also gives empty text, so it writes nothing.
    if (!text.empty()) {
        writeChunk(connection->netConnection, text.data(), text.size());
    }
}

void connPrintf(HttpdConnection* connection, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = formatText(format, arguments);
    va_end(arguments);
    append(connection, text);
}

size_t formatString(char* buffer, size_t size, const char* format, ...) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    if (length < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // vsnprintf answers the length it would have written. With size 8 and a 12-character text,
    // this returns 7, the characters actually kept.
    return static_cast<size_t>(length) < size ? static_cast<size_t>(length) : size - 1;
}

const char* getHeader(const HttpdConnection* connection, const char* name) {
    for (int i = 0; i < connection->numHeaders; ++i) {
        // Headers are searched in arrival order, so a repeated header answers with its first
        // value.
        if (strcasecmp(connection->headers[i].name, name) == 0) {
            return connection->headers[i].value;
        }
    }
    return nullptr;
}

bool shouldKeepAlive(const HttpdConnection* connection) {
    const NetConnection* net = connection->netConnection;
    const bool givenToHandler =
        net != nullptr && net->http != nullptr && net->http->endpoint == HttpRecord::Endpoint::Handler;
    const bool isGet = connection->requestMethod != nullptr && std::strcmp(connection->requestMethod, "GET") == 0;
    // Requests other than GET that no handler took never keep the connection.
    if (!isGet && !givenToHandler) {
        return false;
    }
    const char* header = getHeader(connection, "Connection");
    // An explicit Connection header decides for every version: any value but "keep-alive", such as
    // "close", ends the connection.
    if (header != nullptr) {
        return strcasecmp(header, "keep-alive") == 0;
    }
    // With no Connection header, HTTP/1.1 keeps the connection and 1.0 does not.
    return connection->httpVersion != nullptr && std::strcmp(connection->httpVersion, "1.1") == 0;
}

bool peerHasGone(const HttpdConnection* connection) {
    const NetConnection* net = connection->netConnection;
    if (net == nullptr || net->socket < 0) {
        return false;
    }
    char byte;
    // MSG_PEEK leaves the byte for the normal read, and MSG_DONTWAIT keeps the probe from
    // blocking.
    const ssize_t count = ::recv(net->socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (count > 0) {
        return false;  // it sends more: still there
    }
    // A count of 0 is an orderly close with nothing left to read. A -1 whose errno only means "no
    // data yet" or "interrupted" is still a live connection.
    return count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

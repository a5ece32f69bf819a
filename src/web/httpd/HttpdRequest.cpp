#include "web/httpd/HttpdRequest.h"

#include "core/HexDigit.h"
#include "web/httpd/HttpdReply.h"
#include "web/httpd/HttpdServer.h"
#include "web/httpd/NetConnection.h"

#include <strings.h>

#include <cstdint>
#include <cstring>

namespace {

const char kContinueReply[] = "HTTP/1.1 100 Continue\r\n\r\n";
const char kOptionsReply[] =
    "HTTP/1.1 200 OK\r\n"
    "Allow: GET, POST, HEAD, CONNECT, PUT, DELETE, OPTIONS, PROPFIND, MKCOL\r\n"
    "DAV: 1\r\n\r\n";

bool isLineEnd(char c) {
    return c == '\0' || c == '\r' || c == '\n';
}

bool isKnownMethod(const char* method) {
    static const char* const methods[] = {"GET",    "POST",    "HEAD",     "CONNECT", "PUT",
                                          "DELETE", "OPTIONS", "PROPFIND", "MKCOL"};
    for (const char* known : methods) {
        if (std::strcmp(method, known) == 0) {
            return true;
        }
    }
    return false;
}

// Ends the token at `p` at the first blank (or the end of the line) and skips
// the run of blanks after it; answers the start of the next token.
char* cutAtBlank(char* p) {
    while (!isLineEnd(*p) && *p != ' ') {
        ++p;
    }
    if (*p == ' ') {
        *p++ = '\0';
        while (*p == ' ') {
            ++p;
        }
    }
    return p;
}

// Ends the line at `p` and answers the start of the next one.
char* cutLine(char* p) {
    while (!isLineEnd(*p)) {
        ++p;
    }
    if (*p == '\r') {
        *p++ = '\0';
    }
    if (*p == '\n') {
        *p++ = '\0';
    }
    return p;
}

// Decodes %XX in place ('+' stays); answers false when a NUL came out.
bool percentDecode(char* text) {
    bool clean = true;
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (in[0] == '%' && hexDigitValue(in[1]) >= 0 && hexDigitValue(in[2]) >= 0) {
            const char decoded = static_cast<char>(hexDigitValue(in[1]) * 16 + hexDigitValue(in[2]));
            clean = clean && decoded != '\0';
            *out++ = decoded;
            in += 2;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
    return clean;
}

// After every slash or backslash, drops the run of further slashes,
// backslashes and ".." pairs: "/a//b" becomes "/a/b", "/../x" becomes "/x".
void normalisePath(char* path) {
    char* out = path;
    const char* in = path;
    while (*in != '\0') {
        const char c = *in++;
        *out++ = c;
        if (c == '/' || c == '\\') {
            for (;;) {
                if (*in == '/' || *in == '\\') {
                    ++in;
                } else if (in[0] == '.' && in[1] == '.') {
                    in += 2;
                } else {
                    break;
                }
            }
        }
    }
    *out = '\0';
}

// A "Content-Length" value: decimal digits only (blanks around them allowed),
// within 64 bits; -1 otherwise.
int64_t parseContentLength(const char* text) {
    while (*text == ' ') {
        ++text;
    }
    const char* end = text + std::strlen(text);
    while (end > text && end[-1] == ' ') {
        --end;
    }
    if (text == end) {
        return -1;
    }
    int64_t value = 0;
    for (const char* p = text; p < end; ++p) {
        if (*p < '0' || *p > '9') {
            return -1;
        }
        const int digit = *p - '0';
        if (value > (INT64_MAX - digit) / 10) {
            return -1;
        }
        value = value * 10 + digit;
    }
    return value;
}

// One header line split at its first colon or blank; further colons and
// blanks before the value are skipped.
struct HeaderLine {
    const char* name = "";
    const char* value = "";
    // The name ends at a colon and only blanks follow it: the one split that
    // every reader of HTTP agrees on.
    bool plainlySplit = false;
};

// Splits the line at `p` in place and answers the start of the next one.
char* splitHeaderLine(char* p, HeaderLine* line) {
    line->name = p;
    while (!isLineEnd(*p) && *p != ':' && *p != ' ') {
        ++p;
    }
    if (*p == ':' || *p == ' ') {
        line->plainlySplit = *p == ':';
        *p++ = '\0';
        while (*p == ':' || *p == ' ') {
            line->plainlySplit = line->plainlySplit && *p == ' ';
            ++p;
        }
        line->value = p;
        return cutLine(p);
    }
    // A line without a separator: its name is the whole line, its value empty.
    char* end = p;
    p = cutLine(p);
    line->value = end;
    return p;
}

// A CR that ends no line: read here as a line end, but not by every reader in
// front of this server, so a header after it would be seen by one and not
// the other. The head's own last CR stands before the NUL that ends it.
bool hasBareCarriageReturn(const char* head) {
    for (const char* p = std::strchr(head, '\r'); p != nullptr; p = std::strchr(p + 1, '\r')) {
        if (p[1] != '\n' && p[1] != '\0') {
            return true;
        }
    }
    return false;
}

// Whether the last coding of a "Transfer-Encoding" list is "chunked"; empty
// members of the list are skipped.
bool endsInChunked(const char* codings, bool chunkedBefore) {
    bool chunked = chunkedBefore;
    const char* p = codings;
    while (*p != '\0') {
        while (*p == ' ' || *p == ',') {
            ++p;
        }
        const char* start = p;
        while (*p != '\0' && *p != ',') {
            ++p;
        }
        const char* end = p;
        while (end > start && end[-1] == ' ') {
            --end;
        }
        if (end > start) {
            chunked = end - start == 7 && strncasecmp(start, "chunked", 7) == 0;
        }
    }
    return chunked;
}

// What the header lines say about the length of the body. The body is read
// in place by its length alone: a body framed any other way, or framed in two
// ways at once, is refused, since the proxy that may stand in front of this
// server could take its bytes for another request than this server would.
struct BodyFraming {
    int64_t contentLength = 0;
    bool lengthGiven = false;
    bool lengthUntrusted = false;
    bool transferEncoding = false;
    bool chunked = false;

    void take(const HeaderLine& line) {
        const bool isLength = strcasecmp(line.name, "Content-Length") == 0;
        const bool isCoding = strcasecmp(line.name, "Transfer-Encoding") == 0;
        if ((isLength || isCoding) && !line.plainlySplit) {
            lengthUntrusted = true;
        } else if (isLength) {
            // Repeated equal values are one length; different ones are none.
            const int64_t value = parseContentLength(line.value);
            lengthUntrusted = lengthUntrusted || value < 0 || (lengthGiven && value != contentLength);
            contentLength = value;
            lengthGiven = true;
        } else if (isCoding) {
            chunked = endsInChunked(line.value, chunked);
            transferEncoding = true;
        }
    }

    // 0 when the body may be read by its length, else the status of the refusal.
    int verdict() const {
        if (lengthUntrusted || (transferEncoding && lengthGiven)) {
            return 400;
        }
        if (transferEncoding) {
            return chunked ? 411 : 501;
        }
        return contentLength > kMaxRequestBody ? 413 : 0;
    }
};

void append(NetConnection* connection, const char* text, size_t length) {
    bufferAppend(&connection->sendBuffer, text, length);
}

// Ends the current request and answers whether the connection serves the next one.
bool endRequest(NetConnection* connection, bool mayKeepAlive) {
    HttpRecord* http = connection->http;
    HttpdConnection& request = http->connection;
    // A handler that closes the connection (its client has gone, or its reply
    // could not be written whole) ends it whatever the request asked.
    const bool closing = (connection->flags & kCloseNow) != 0;
    const bool keep =
        mayKeepAlive && !closing && http->endpoint == HttpRecord::Endpoint::Handler && shouldKeepAlive(&request);
    if (http->headLength > 0) {
        bufferRemove(&connection->receiveBuffer, static_cast<size_t>(http->bodyLength));
    }
    HttpdConnection fresh;
    std::memcpy(fresh.remoteIp, request.remoteIp, sizeof fresh.remoteIp);
    fresh.localIp = request.localIp;
    fresh.remotePort = request.remotePort;
    fresh.localPort = request.localPort;
    fresh.serverParam = request.serverParam;
    fresh.connectionParam = request.connectionParam;
    fresh.netConnection = request.netConnection;
    request = fresh;
    http->endpoint = HttpRecord::Endpoint::None;
    // The next request's wait counts from its own first byte.
    connection->requestBeganMs = 0;
    http->head.clear();
    http->headLength = 0;
    http->headScanned = 0;
    http->bodyLength = 0;
    connection->flags &= ~(kFinishAfterSending | kCloseNow | kChunkedBody | kChunkedBodyEnded);
    if (keep) {
        return true;
    }
    // Nothing more is read from a connection that is finishing.
    bufferFree(&connection->receiveBuffer);
    connection->flags |= closing || pendingSendBytes(connection) == 0 ? kCloseNow : kFinishAfterSending;
    return false;
}

// The library's own error reply; the connection closes once it has left.
void sendErrorReply(NetConnection* connection, int status) {
    HttpdConnection* request = &connection->http->connection;
    request->statusCode = status;
    HttpdServer* server = connection->server;
    const bool claimed =
        server->handler != nullptr && server->handler(request, HttpdEvent::HttpError) == HttpdResult::Done;
    if (!claimed) {
        char body[64] = "";
        if (status < 300 || status > 399) {
            formatString(body, sizeof body, "%d %s\n", status, statusText(status));
        }
        // A HEAD request gets the headers alone.
        const bool head = request->requestMethod != nullptr && std::strcmp(request->requestMethod, "HEAD") == 0;
        connPrintf(request, "HTTP/1.1 %d %s\r\nContent-Length: %d\r\nContent-Type: text/plain\r\n\r\n%s", status,
                   statusText(status), static_cast<int>(std::strlen(body)), head ? "" : body);
    }
    endRequest(connection, false);
}

// Looks for a complete head in the receive buffer and takes it out; answers
// false when the connection has to wait for more bytes or has been answered.
bool takeRequestHead(NetConnection* connection) {
    HttpRecord* http = connection->http;
    IoBuffer& received = connection->receiveBuffer;
    const int32_t length = requestHeadLength(received.bytes, received.length, &http->headScanned);
    if (length < 0) {
        http->headLength = -1;
        sendErrorReply(connection, 400);
        return false;
    }
    if (length == 0) {
        if (received.length > kMaxHeadBytes) {
            sendErrorReply(connection, 413);
        }
        return false;
    }
    if (length > kMaxHeadBytes) {
        sendErrorReply(connection, 413);
        return false;
    }
    http->head.assign(received.bytes, received.bytes + length);
    http->head.back() = '\0';
    http->headLength = length;
    http->headScanned = 0;
    bufferRemove(&received, static_cast<size_t>(length));

    HttpdConnection* request = &http->connection;
    const ParsedHead parsed = parseRequestHead(http->head.data(), request);
    if (parsed.errorStatus != 0) {
        sendErrorReply(connection, parsed.errorStatus);
        return false;
    }
    http->bodyLength = parsed.bodyLength;
    const char* expect = getHeader(request, "Expect");
    if (expect != nullptr && strcasecmp(expect, "100-continue") == 0) {
        append(connection, kContinueReply, sizeof kContinueReply - 1);
    }
    if (connection->server->handler != nullptr) {
        http->endpoint = HttpRecord::Endpoint::Handler;
    }
    return true;
}

}  // namespace

int32_t requestHeadLength(const char* bytes, int32_t length, int32_t* scanned) {
    int32_t i = scanned != nullptr ? *scanned : 0;
    for (; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 128 && (c < 0x20 || c > 0x7E) && c != '\r' && c != '\n') {
            return -1;
        }
        if (c != '\n') {
            continue;
        }
        if (i + 1 < length && bytes[i + 1] == '\n') {
            return i + 2;
        }
        if (i + 2 < length && bytes[i + 1] == '\r' && bytes[i + 2] == '\n') {
            return i + 3;
        }
        if (i + 1 == length || (i + 2 == length && bytes[i + 1] == '\r')) {
            break;  // the bytes after this line feed decide; look again when they come
        }
    }
    if (scanned != nullptr) {
        *scanned = i;
    }
    return 0;
}

ParsedHead parseRequestHead(char* head, HttpdConnection* connection) {
    ParsedHead result;
    const bool bareCarriageReturn = hasBareCarriageReturn(head);
    // White space before the request line is no folding (no line precedes it
    // to be continued): skipped, as the empty line a client may send there.
    char* p = head;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
        ++p;
    }
    connection->requestMethod = p;
    p = cutAtBlank(p);
    char* path = p;
    p = cutAtBlank(p);
    char* version = p;
    p = cutLine(p);

    // Every header line is split, also those past the ones kept: each of them
    // may frame the body.
    BodyFraming framing;
    bool foldedLine = false;
    int count = 0;
    while (!isLineEnd(*p)) {
        // A header line that begins with a blank or a tab continues the line
        // before it to a reader that unfolds the old line folding, and is a
        // header of its own to one that trims names: neither reads the head as
        // this server would, so the head is refused.
        foldedLine = foldedLine || *p == ' ' || *p == '\t';
        HeaderLine line;
        p = splitHeaderLine(p, &line);
        if (count < kMaxHeaders) {
            connection->headers[count++] = {line.name, line.value};
        }
        framing.take(line);
    }
    connection->numHeaders = count;

    if (bareCarriageReturn || foldedLine || !isKnownMethod(connection->requestMethod) ||
        std::strncmp(version, "HTTP/", 5) != 0) {
        result.errorStatus = 400;
        return result;
    }
    connection->httpVersion = version + 5;
    char* query = std::strchr(path, '?');
    if (query != nullptr) {
        *query = '\0';
        connection->queryString = query + 1;
    }
    connection->uri = path;
    if (!percentDecode(path)) {
        result.errorStatus = 400;
        return result;
    }
    normalisePath(path);
    if (path[0] != '/' && std::strcmp(path, "*") != 0) {
        result.errorStatus = 400;
        return result;
    }
    if (std::strcmp(connection->httpVersion, "1.0") != 0 && std::strcmp(connection->httpVersion, "1.1") != 0) {
        result.errorStatus = 505;
        return result;
    }
    result.errorStatus = framing.verdict();
    if (result.errorStatus == 0) {
        result.bodyLength = framing.contentLength;
    }
    return result;
}

void processRequests(NetConnection* connection) {
    HttpRecord* http = connection->http;
    if (http == nullptr) {
        return;
    }
    HttpdServer* server = connection->server;
    HttpdConnection* request = &http->connection;
    // A finishing connection serves nothing more: its last reply is on its way.
    while (!(connection->flags & (kFinishAfterSending | kCloseNow)) && !http->awaitingReply) {
        // Replies are made no faster than the client takes them.
        http->requestsHeld = mustHoldRequests(connection);
        if (http->requestsHeld) {
            return;
        }
        if (http->headLength == 0 && !takeRequestHead(connection)) {
            return;
        }
        if (connection->receiveBuffer.length < http->bodyLength) {
            return;
        }
        HttpdResult result = HttpdResult::NotHandled;
        if (http->endpoint == HttpRecord::Endpoint::Handler) {
            request->content = connection->receiveBuffer.bytes;
            request->contentLength = static_cast<size_t>(http->bodyLength);
            result = server->handler(request, HttpdEvent::Request);
        }
        if (result == HttpdResult::More) {
            http->awaitingReply = true;
            return;
        }
        if (result == HttpdResult::NotHandled) {
            if (std::strcmp(request->requestMethod, "OPTIONS") == 0) {
                append(connection, kOptionsReply, sizeof kOptionsReply - 1);
                endRequest(connection, false);
            } else {
                sendErrorReply(connection, 404);
            }
            return;
        }
        if ((connection->flags & kChunkedBody) && !(connection->flags & kChunkedBodyEnded)) {
            writeChunk(connection, nullptr, 0);
        }
        if (!endRequest(connection, true)) {
            return;
        }
    }
}

// Feeds arbitrary bytes, cut into arbitrary reads, to the request processing of
// one connection of the embedded HTTP server, with a handler that answers in
// every way a handler can, and checks what reaches the handler. Input bytes of
// 0xC0 and above stand for pieces of requests, so that even unguided inputs
// make heads, headers and bodies that get past the first checks.
#include "PieceExpansion.h"

#include "web/httpd/Httpd.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The handler's answers come from the input, so every answer gets explored.
uint32_t answerSeed = 0;

uint32_t nextAnswer() {
    answerSeed = answerSeed * 1103515245u + 12345u;
    return answerSeed >> 16;
}

const char* const kPieces[] = {
    "GET ",
    "POST ",
    "OPTIONS ",
    "HEAD ",
    "PUT ",
    "/",
    "/json",
    "*",
    "?q=1",
    "%00",
    "%2e%2e",
    "%41",
    "//",
    "..",
    "\\",
    " HTTP/1.1",
    " HTTP/1.0",
    " HTTP/2.0",
    "\r\n",
    "\n",
    "\r\n\r\n",
    "Content-Length: ",
    "content-length:",
    "0",
    "1",
    "7",
    "10",
    "1048576",
    "1048577",
    "-1",
    "99999999999999999999",
    "Connection: close",
    "Connection: keep-alive",
    "Expect: 100-continue",
    "Host: x",
    "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT",
    "\t",
    " ",
    ":",
    "abcdefghij",
};

void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

HttpdResult onEvent(HttpdConnection* connection, HttpdEvent event) {
    if (event == HttpdEvent::Request) {
        require(connection->uri != nullptr);
        require(connection->uri[0] == '/' || std::strcmp(connection->uri, "*") == 0);
        require(std::strcmp(connection->httpVersion, "1.0") == 0 || std::strcmp(connection->httpVersion, "1.1") == 0);
        require(connection->contentLength <= static_cast<size_t>(kMaxRequestBody));
        require(connection->numHeaders >= 0 && connection->numHeaders <= kMaxHeaders);
        unsigned sum = 0;
        for (size_t i = 0; i < connection->contentLength; ++i) {
            sum += static_cast<unsigned char>(connection->content[i]);
        }
        for (int i = 0; i < connection->numHeaders; ++i) {
            sum += static_cast<unsigned>(std::strlen(connection->headers[i].name) +
                                         std::strlen(connection->headers[i].value));
        }
        parseHttpDate(getHeader(connection, "If-Modified-Since"));
        shouldKeepAlive(connection);
        switch (nextAnswer() % 5) {
        case 0:
            return HttpdResult::NotHandled;
        case 1:
            sendHeader(connection, "Content-Type", "text/plain");
            printfData(connection, "%s %u", connection->uri, sum);
            return HttpdResult::Done;
        case 2:
            return HttpdResult::More;
        case 3:
            sendStatus(connection, 204);
            sendData(connection, "", 0);
            return HttpdResult::Done;
        default:
            sendStatus(connection, 200);
            sendHeader(connection, "Content-Length", "0");
            bufferAppend(&connection->netConnection->sendBuffer, "\r\n", 2);
            return HttpdResult::Done;
        }
    }
    if (event == HttpdEvent::HttpError) {
        require(connection->statusCode >= 400);
        return nextAnswer() % 4 == 0 ? HttpdResult::Done : HttpdResult::NotHandled;
    }
    return HttpdResult::NotHandled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HttpdServer* server = mg_create_server(nullptr, onEvent);
    if (server == nullptr || size < 2) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    parseHttpDate(text.c_str());

    // The first byte sets the size of each read, the second the handler's answers.
    const size_t readSize = data[0] % 64 + 1;
    answerSeed = data[1];
    NetConnection* connection = createConnection(server, -1, 0);
    require(connection != nullptr && connection->http != nullptr);
    const std::string stream = expandPieces(data + 2, size - 2, kPieces);
    for (size_t at = 0; at < stream.size(); at += readSize) {
        const size_t count = stream.size() - at < readSize ? stream.size() - at : readSize;
        receiveBytes(connection, stream.data() + at, count);
        require(connection->receiveBuffer.length <= kMaxHeadBytes + kMaxRequestBody + 64);
        // What a poll pass would send.
        bufferRemove(&connection->sendBuffer, static_cast<size_t>(connection->sendBuffer.length));
    }
    closeConnection(connection);
    return 0;
}

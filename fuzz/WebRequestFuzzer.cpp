// Feeds arbitrary bytes, cut into arbitrary reads, to one connection of the web
// server (authentication, embedded files, two image folders, the JSON API with
// a synchronous and an asynchronous command), with Poll events between reads
// as the poll thread gives them. Input bytes of 0xC0 and above stand for pieces
// of requests, so that unguided inputs reach past the first checks.
#include "PieceExpansion.h"

#include "web/BaseCommand.h"
#include "web/GoogleKeyCommand.h"
#include "web/HttpResponse.h"
#include "web/HttpServer.h"
#include "web/httpd/Httpd.h"

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

const char* const kPieces[] = {
    "GET ",
    "POST ",
    "HEAD ",
    "PUT ",
    "/",
    "/json",
    "/index.html",
    "/img/silhouettes",
    "/img/aircrafts",
    "/s.bmp",
    "/a.jpg",
    "/b.bmp",
    "%2e%2e",
    "%2f",
    "%5c",
    "..",
    "\\",
    " HTTP/1.1\r\n",
    "\r\n",
    "\r\n\r\n",
    "Content-Length: ",
    "1",
    "9",
    "19",
    "26",
    "Authorization: Basic dXNlcjpwYXNz",
    "Authorization: Basic ",
    "Accept-Encoding: gzip",
    "If-None-Match: ",
    "If-Modified-Since: Sun, 06 Nov 2094 08:49:37 GMT",
    R"({"req":"googleKey"})",
    R"({"req":"later","x":[1]})",
    "{\"req\":",
    "[[[[[[[[",
    "]]]]",
    "\"",
    "{}",
};

// Answers at once on every other request, otherwise leaves the reply pending.
class LaterCommand : public BaseCommand {
public:
    void executeAsync(const boost::property_tree::ptree&, boost::shared_ptr<HttpRequest>,
                      HttpResponse* response) override {
        if (++calls % 2 == 0) {
            boost::property_tree::ptree reply;
            reply.put("status", "OK");
            response->sendJson(reply);
        }
    }
    const std::string& name() const override {
        static const std::string text = "later";
        return text;
    }
    bool isAsync() const override { return true; }

    unsigned calls = 0;
};

std::string makeFolder() {
    char path[] = "/tmp/orvane-web-fuzz-XXXXXX";
    if (mkdtemp(path) == nullptr) {
        std::abort();
    }
    std::ofstream(std::string(path) + "/a.jpg", std::ios::binary) << std::string(70000, 'j');
    // A 1 x 1 24-bit bitmap, and a damaged one.
    std::string bmp(58, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[10] = 54;
    bmp[18] = 1;
    bmp[22] = 1;
    bmp[28] = 24;
    std::ofstream(std::string(path) + "/s.bmp", std::ios::binary) << bmp;
    std::ofstream(std::string(path) + "/b.bmp", std::ios::binary) << bmp.substr(0, 55);
    return path;
}

HttpServer* makeServer() {
    static const std::string folder = makeFolder();
    auto* web = new HttpServer();
    web->setAuth("user", "pass");
    web->addDirectory("/img/silhouettes", folder, true);
    web->addDirectory("/img/aircrafts", folder, false);
    web->addCommand(boost::make_shared<GoogleKeyCommand>("key"));
    web->addCommand(boost::make_shared<LaterCommand>());
    return web;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HttpServer* web = makeServer();
    static HttpdServer* server = mg_create_server(web, &HttpServer::onEvent);
    if (server == nullptr || size < 2) {
        return 0;
    }
    // The first byte sets the size of each read, the second whether the
    // request carries the right credentials.
    const size_t readSize = data[0] % 64 + 1;
    std::string stream = expandPieces(data + 2, size - 2, kPieces);
    if (data[1] & 1) {
        const size_t headEnd = stream.find("\r\n");
        if (headEnd != std::string::npos) {
            stream.insert(headEnd + 2, "Authorization: Basic dXNlcjpwYXNz\r\n");
        }
    }
    NetConnection* connection = createConnection(server, -1, 0);
    if (connection == nullptr || connection->http == nullptr) {
        __builtin_trap();
    }
    for (size_t at = 0; at < stream.size(); at += readSize) {
        const size_t count = stream.size() - at < readSize ? stream.size() - at : readSize;
        receiveBytes(connection, stream.data() + at, count);
        if (connection->http != nullptr) {
            HttpServer::onEvent(&connection->http->connection, HttpdEvent::Poll);
        }
        // What a poll pass would send.
        bufferRemove(&connection->sendBuffer, static_cast<size_t>(connection->sendBuffer.length));
    }
    for (int poll = 0; poll < 3 && connection->http != nullptr; ++poll) {
        HttpServer::onEvent(&connection->http->connection, HttpdEvent::Poll);
        bufferRemove(&connection->sendBuffer, static_cast<size_t>(connection->sendBuffer.length));
    }
    closeConnection(connection);
    if (web->pendingResponses() != 0) {
        __builtin_trap();  // every pending reply leaves with its connection
    }
    return 0;
}

// Replies per second of the web server over 32 kept-alive connections: the
// embedded page and a "googleKey" POST.
#include "LoopbackRounds.h"

#include "web/GoogleKeyCommand.h"
#include "web/HttpServer.h"

#include <boost/make_shared.hpp>

namespace {

constexpr int kConnections = 32;

// Requests follow each other on a connection, so a reply ends where the bytes
// received so far end with the terminating chunk.
bool endsReply(const std::string& bytes) {
    return bytes.size() >= 5 && bytes.compare(bytes.size() - 5, 5, "0\r\n\r\n") == 0;
}

void runRounds(benchmark::State& state, const std::string& request) {
    HttpServer server;
    server.addCommand(boost::make_shared<GoogleKeyCommand>("bench-key"));
    server.start(0);
    runLoopbackRounds(state, server.port(), kConnections, request, endsReply);
    server.stop();
}

void BM_EmbeddedPageOver32Connections(benchmark::State& state) {
    runRounds(state, "GET /index.html HTTP/1.1\r\nHost: bench\r\nAccept-Encoding: gzip, deflate\r\n\r\n");
}
BENCHMARK(BM_EmbeddedPageOver32Connections)->UseRealTime()->MinTime(3.0);

void BM_GoogleKeyPostOver32Connections(benchmark::State& state) {
    const std::string body = R"({"req":"googleKey","data":{}})";
    runRounds(state, "POST /json HTTP/1.1\r\nHost: bench\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\n\r\n" + body);
}
BENCHMARK(BM_GoogleKeyPostOver32Connections)->UseRealTime()->MinTime(3.0);

}  // namespace

// Small replies per second from the embedded HTTP server over 32 kept-alive
// connections, with a client of our own: every round sends one request on each
// connection and waits for all 32 replies.
#include "LoopbackRounds.h"

#include "web/httpd/Httpd.h"

#include <atomic>
#include <string>
#include <thread>

namespace {

constexpr int kConnections = 32;
const char kRequest[] = "GET /hello HTTP/1.1\r\nHost: bench\r\n\r\n";
const char kReply[] =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
    "5\r\nhello\r\n0\r\n\r\n";

HttpdResult onEvent(HttpdConnection* connection, HttpdEvent event) {
    if (event != HttpdEvent::Request) {
        return HttpdResult::NotHandled;
    }
    sendHeader(connection, "Content-Type", "text/plain");
    printfData(connection, "%s", "hello");
    return HttpdResult::Done;
}

// The server polled on its own thread as the program's users poll it.
class BenchServer {
public:
    BenchServer() {
        server_ = mg_create_server(nullptr, onEvent);
        if (server_ != nullptr && setOption(server_, "listening_port", "127.0.0.1:0") == nullptr) {
            port = ntohs(server_->listeningAddress.sin_port);
        }
        thread_ = std::thread([this] {
            while (!stop_) {
                pollServer(server_, 100);
            }
        });
    }
    ~BenchServer() {
        stop_ = true;
        thread_.join();
        destroyServer(&server_);
    }

    uint16_t port = 0;

private:
    HttpdServer* server_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_SmallRepliesOver32Connections(benchmark::State& state) {
    BenchServer server;
    const size_t replySize = sizeof kReply - 1;
    runLoopbackRounds(state, server.port, kConnections, kRequest,
                      [replySize](const std::string& bytes) { return bytes.size() >= replySize; });
}
BENCHMARK(BM_SmallRepliesOver32Connections)->UseRealTime()->MinTime(3.0);

}  // namespace

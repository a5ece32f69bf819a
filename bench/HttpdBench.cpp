// Small replies per second from the embedded HTTP server over 32 kept-alive
// connections, with a client of our own: every round sends one request on each
// connection and waits for all 32 replies.
#include "web/httpd/Httpd.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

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

int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

void BM_SmallRepliesOver32Connections(benchmark::State& state) {
    BenchServer server;
    std::vector<int> clients;
    for (int i = 0; i < kConnections; ++i) {
        const int fd = connectTo(server.port);
        if (fd < 0) {
            state.SkipWithError("cannot connect");
            break;
        }
        clients.push_back(fd);
    }
    const size_t replySize = sizeof kReply - 1;
    std::vector<size_t> received(clients.size());
    std::vector<pollfd> waiting(clients.size());
    char buffer[4096];
    for (auto _ : state) {
        for (size_t i = 0; i < clients.size(); ++i) {
            if (::send(clients[i], kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) < 0) {
                state.SkipWithError("send failed");
            }
            received[i] = 0;
        }
        size_t complete = 0;
        while (complete < clients.size()) {
            for (size_t i = 0; i < clients.size(); ++i) {
                waiting[i] = {clients[i], static_cast<short>(received[i] < replySize ? POLLIN : 0), 0};
            }
            if (::poll(waiting.data(), waiting.size(), 5000) <= 0) {
                state.SkipWithError("no reply");
                break;
            }
            for (size_t i = 0; i < clients.size(); ++i) {
                if (!(waiting[i].revents & POLLIN)) {
                    continue;
                }
                const ssize_t n = ::recv(clients[i], buffer, sizeof buffer, 0);
                if (n <= 0) {
                    state.SkipWithError("connection closed");
                    break;
                }
                received[i] += static_cast<size_t>(n);
                if (received[i] >= replySize) {
                    ++complete;
                }
            }
            if (state.error_occurred()) {
                break;
            }
        }
        if (state.error_occurred()) {
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(clients.size()));
    for (int fd : clients) {
        ::close(fd);
    }
}
BENCHMARK(BM_SmallRepliesOver32Connections)->UseRealTime()->MinTime(3.0);

}  // namespace

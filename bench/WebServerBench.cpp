// Replies per second of the web server over 32 kept-alive connections: the
// embedded page and a "googleKey" POST. Every round sends one request on each
// connection and waits for all 32 replies; p99_us is the 99th percentile of the
// time from a round's start to one connection's complete reply.
#include "web/GoogleKeyCommand.h"
#include "web/HttpServer.h"

#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr int kConnections = 32;

int connectTo(unsigned port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool endsReply(const std::string& bytes) {
    return bytes.size() >= 5 && bytes.compare(bytes.size() - 5, 5, "0\r\n\r\n") == 0;
}

void runRounds(benchmark::State& state, const std::string& request) {
    HttpServer server;
    server.addCommand(boost::make_shared<GoogleKeyCommand>("bench-key"));
    server.start(0);
    std::vector<int> clients;
    for (int i = 0; i < kConnections; ++i) {
        const int fd = connectTo(server.port());
        if (fd < 0) {
            state.SkipWithError("cannot connect");
            return;
        }
        clients.push_back(fd);
    }
    std::vector<std::string> received(clients.size());
    std::vector<pollfd> waiting(clients.size());
    std::vector<double> latencies;
    char buffer[16384];
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < clients.size(); ++i) {
            if (::send(clients[i], request.data(), request.size(), MSG_NOSIGNAL) < 0) {
                state.SkipWithError("send failed");
            }
            received[i].clear();
        }
        size_t complete = 0;
        while (complete < clients.size() && !state.error_occurred()) {
            for (size_t i = 0; i < clients.size(); ++i) {
                waiting[i] = {clients[i], static_cast<short>(endsReply(received[i]) ? 0 : POLLIN), 0};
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
                received[i].append(buffer, static_cast<size_t>(n));
                if (endsReply(received[i])) {
                    ++complete;
                    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
                    latencies.push_back(took.count());
                }
            }
        }
        if (state.error_occurred()) {
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(clients.size()));
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        state.counters["p50_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    }
    for (int fd : clients) {
        ::close(fd);
    }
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

#pragma once

// Rounds of requests over kept-alive loopback connections, for the server
// benchmarks: every round sends one request on each connection and waits until
// each has its whole reply.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Returns -1 if the socket or the connect fails, closing a socket that was created. TCP_NODELAY
// turns off Nagle, so each small request leaves at once instead of waiting to be coalesced.
inline int connectToLoopback(unsigned port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Runs the benchmark's rounds; `complete` tells whether the bytes received on
// a connection in this round are a whole reply. Reports the replies per second
// and, as p50_us and p99_us, the time from a round's start to a reply's end.
inline void runLoopbackRounds(benchmark::State& state, unsigned port, int connections, const std::string& request,
                              const std::function<bool(const std::string&)>& complete) {
    std::vector<int> clients;
    for (int i = 0; i < connections; ++i) {
        const int fd = connectToLoopback(port);
        if (fd < 0) {
            // Breaking here keeps the clients connected so far, and the error flag ends the timed
            // loop on its first pass.
            state.SkipWithError("cannot connect");
            break;
        }
        clients.push_back(fd);
    }
    // These are sized to the clients actually connected, which can be fewer than `connections`.
    std::vector<std::string> received(clients.size());
    std::vector<bool> done(clients.size());
    std::vector<pollfd> waiting(clients.size());
    std::vector<double> latencies;
    // One 16 KiB buffer serves every recv; each read is appended to that client's string, so a
    // reply may arrive over several reads.
    char buffer[16384];
    for (auto _ : state) {
        if (state.error_occurred()) {
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < clients.size(); ++i) {
            // A failed send does not stop the loop over clients; the while condition below sees
            // the error and skips the wait.
            if (::send(clients[i], request.data(), request.size(), MSG_NOSIGNAL) < 0) {
                state.SkipWithError("send failed");
            }
            received[i].clear();
            done[i] = false;
        }
        size_t finished = 0;
        while (finished < clients.size() && !state.error_occurred()) {
            for (size_t i = 0; i < clients.size(); ++i) {
                // Finished clients ask for no events, so further bytes on them are left unread for
                // the rest of the round.
                waiting[i] = {clients[i], static_cast<short>(done[i] ? 0 : POLLIN), 0};
            }
            // A 5-second timeout or a poll error is reported as "no reply".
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
                    // This break leaves only the for loop; the while condition then ends the
                    // round.
                    break;
                }
                received[i].append(buffer, static_cast<size_t>(n));
                if (complete(received[i])) {
                    done[i] = true;
                    ++finished;
                    // Latency runs from the round's start, so it includes time spent serving the
                    // other connections' requests.
                    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
                    latencies.push_back(took.count());
                }
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(clients.size()));
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        // Percentiles are taken by index into the sorted vector: with 100 latencies, p50 is
        // element 50 and p99 is element 99.
        state.counters["p50_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    }
    for (int fd : clients) {
        ::close(fd);
    }
}

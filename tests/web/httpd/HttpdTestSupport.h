#pragma once

#include "web/httpd/Httpd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// A server of the library polled on a thread of its own, listening on a free
// loopback port, with the test's handler.
class TestServer {
public:
    using Handler = std::function<HttpdResult(HttpdConnection*, HttpdEvent)>;

    explicit TestServer(Handler handler, HttpdSettings settings = HttpdSettings()) : handler_(std::move(handler)) {
        server_ = mg_create_server(this, &TestServer::onEvent, settings);
        if (server_ != nullptr && setOption(server_, "listening_port", "0") == nullptr) {
            port = static_cast<uint16_t>(std::stoi(*server_->options[OptionListeningPort]));
        }
        thread_ = std::thread([this] {
            while (!stop_) {
                pollServer(server_, 5);
            }
        });
    }

    ~TestServer() {
        stop_ = true;
        thread_.join();
        destroyServer(&server_);
    }

    uint16_t port = 0;
    std::atomic<int> closeEvents{0};

private:
    static HttpdResult onEvent(HttpdConnection* connection, HttpdEvent event) {
        auto* self = static_cast<TestServer*>(connection->serverParam);
        if (event == HttpdEvent::Close) {
            ++self->closeEvents;
        }
        return self->handler_(connection, event);
    }

    Handler handler_;
    HttpdServer* server_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A blocking loopback client whose reads give up after ten seconds.
class TestClient {
public:
    // `receiveBuffer`, when given, is the socket's receive buffer: a small one
    // makes a client that does not read hold few of the server's bytes.
    explicit TestClient(uint16_t port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval limit{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (receiveBuffer > 0) {
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;
    ~TestClient() { close(); }

    void send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            sent += static_cast<size_t>(n);
        }
    }

    // Exactly `count` bytes, or fewer when the connection ends or the time runs out.
    std::string read(size_t count) {
        std::string bytes;
        char buffer[4096];
        while (bytes.size() < count) {
            const size_t want = std::min(sizeof buffer, count - bytes.size());
            const ssize_t n = ::recv(fd_, buffer, want, 0);
            if (n <= 0) {
                break;
            }
            bytes.append(buffer, static_cast<size_t>(n));
        }
        return bytes;
    }

    // Everything until the server closes (or the time runs out).
    std::string readToEnd() {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closedByServer = n == 0;
                resetByServer = n < 0 && errno == ECONNRESET;
                return bytes;
            }
            bytes.append(buffer, static_cast<size_t>(n));
        }
    }

    // Whether the server has closed: waits for the end of the stream, dropping bytes.
    bool waitForClose() {
        readToEnd();
        return closedByServer;
    }

    // Whether something (bytes or the end) arrives within the time.
    bool readableWithin(std::chrono::milliseconds wait) {
        pollfd entry{fd_, POLLIN, 0};
        return ::poll(&entry, 1, static_cast<int>(wait.count())) == 1;
    }

    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    int fd() const { return fd_; }

    bool connected = false;
    bool closedByServer = false;
    bool resetByServer = false;  // what the system held for the client was dropped

private:
    int fd_ = -1;
};

// The reply of the tests' usual handler for a body text.
inline std::string chunkedReply(const std::string& body) {
    char size[16];
    std::snprintf(size, sizeof size, "%zX", body.size());
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) +
           "\r\n" + body + "\r\n0\r\n\r\n";
}

// Waits until `done` holds, for ten seconds at most, while the server works
// on its own thread; answers `done`.
inline bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Waits until a count stops changing for `quiet` (at most ten seconds) and
// answers it: how far a server got with work it was given at once.
template <class Count>
int settledCount(const Count& count, std::chrono::milliseconds quiet = std::chrono::milliseconds(500)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int last = count;
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int now = count;
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= quiet) {
            break;
        }
    }
    return last;
}

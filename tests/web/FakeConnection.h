#pragma once

#include "web/httpd/Httpd.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

// A library connection without a socket: a handler's reply functions write into
// its send buffer, which the test reads. The library's own steps (the
// terminating chunk after Done, closing) are not taken.
class FakeConnection {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    FakeConnection(std::string method, std::string uri, Headers headers = {}, std::string body = "")
        : method_(std::move(method)), uri_(std::move(uri)), headers_(std::move(headers)), body_(std::move(body)) {
        record_.netConnection = &net_;
        record_.endpoint = HttpRecord::Endpoint::Handler;
        net_.http = &record_;
        HttpdConnection& c = record_.connection;
        c.netConnection = &net_;
        c.requestMethod = method_.c_str();
        c.uri = uri_.c_str();
        c.httpVersion = "1.1";
        std::snprintf(c.remoteIp, sizeof c.remoteIp, "127.0.0.1");
        c.remotePort = 40000;
        for (const auto& header : headers_) {
            if (c.numHeaders < kMaxHeaders) {
                c.headers[c.numHeaders++] = HttpdHeader{header.first.c_str(), header.second.c_str()};
            }
        }
        c.content = body_.data();
        c.contentLength = body_.size();
    }
    FakeConnection(const FakeConnection&) = delete;
    FakeConnection& operator=(const FakeConnection&) = delete;

    HttpdConnection* connection() { return &record_.connection; }

    // A socket for what the handler asks of the connection itself (whether its
    // client is still there); the test owns and closes it.
    void setSocket(int fd) { net_.socket = fd; }
    unsigned flags() const { return net_.flags; }
    NetConnection* netConnection() { return &net_; }

    // Everything queued for sending, shared replies included, in order.
    std::string sent() const {
        std::string bytes;
        for (const SharedPiece& piece : net_.sharedQueue) {
            bytes.append(piece.bytes->data() + piece.begin, piece.end - piece.begin);
        }
        if (net_.sendBuffer.bytes != nullptr) {
            bytes.append(net_.sendBuffer.bytes, static_cast<size_t>(net_.sendBuffer.length));
        }
        return bytes;
    }

    // Takes what was written so far, as a client reading it would.
    std::string take() {
        const std::string bytes = sent();
        dropPending(&net_);
        return bytes;
    }

private:
    std::string method_, uri_;
    Headers headers_;
    std::string body_;
    NetConnection net_;
    HttpRecord record_;
};

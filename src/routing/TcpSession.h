#pragma once

#include "routing/BacklogBound.h"
#include "routing/BaseSession.h"
#include "routing/WriteQueue.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

class TcpSessionOwner;

// What every TCP session shares: the socket, the read loop, the ordered and
// bounded writes, keep-alive, the closed mark and the " connected" and
// " disconnected" lines. The concrete sessions say only what they do with the
// bytes they read.
class TcpSession : public BaseSession, private BacklogBound::Consumer {
public:
    // What the peer of an output sends is dropped: a small read buffer does.
    static constexpr size_t kReadBufferSize = 1024;

    TcpSession(boost::asio::io_context& ioContext, TcpSessionOwner& owner, size_t readBufferSize = kReadBufferSize);

    boost::asio::ip::tcp::socket& socket() { return socket_; }
    bool isClosed() const { return closed_; }

    void start() override;
    // Idempotent: closes the connection, logs " disconnected" and tells the owner.
    void stop() override;
    // Buffers reach the peer whole and in order. A peer that lets more than the
    // write queue's bound pile up is disconnected.
    void send(const SharedBuffer& buffer) override;

    // Closes the socket of a session that never started (a connect given up,
    // an accept that failed); a started session is ended with stop.
    void closeSocket();
    // The owner is going away; the session's end is reported to nobody.
    void forgetOwner() { owner_ = nullptr; }

protected:
    // Before the first read (an input session makes its Decoder here).
    virtual void opening() {}
    // Every chunk read. Output sessions drop what their peer sends.
    virtual void received(const uint8_t* bytes, size_t count);
    // After the socket is closed, before " disconnected".
    virtual void closing() {}

private:
    size_t waitingBytes() const override { return writeQueue_.queuedBytes(); }
    void endForBacklog() override { stop(); }

    boost::shared_ptr<TcpSession> self();
    void startRead();
    void handleRead(const boost::system::error_code& error, size_t count);
    void startWrite();
    // The write in flight is done; answers whether more waits.
    bool finishWrite();
    void handleWrite(const boost::system::error_code& error, size_t count);

    boost::asio::ip::tcp::socket socket_;
    std::vector<uint8_t> readBuffer_;
    bool closed_ = true;
    TcpSessionOwner* owner_;
    WriteQueue writeQueue_;
    BacklogBound* backlogBound_ = nullptr;
};

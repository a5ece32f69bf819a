#include "routing/TcpSession.h"

#include "core/Logger.h"
#include "routing/TcpKeepAlive.h"
#include "routing/TcpSessionOwner.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

TcpSession::TcpSession(boost::asio::io_context& ioContext, TcpSessionOwner& owner, size_t readBufferSize)
    : socket_(ioContext), readBuffer_(readBufferSize), owner_(&owner) {}

boost::shared_ptr<TcpSession> TcpSession::self() {
    return boost::static_pointer_cast<TcpSession>(shared_from_this());
}

void TcpSession::start() {
    closed_ = false;
    // The owner's bound on the bytes waiting for all consumers together.
    backlogBound_ = owner_ != nullptr ? owner_->backlogBound() : nullptr;
    if (backlogBound_ != nullptr) {
        backlogBound_->join(*this);
    }
    opening();
    setTcpKeepAlive(socket_);
    // Writes are already batched per read, so each goes at once rather than
    // waiting for the peer's delayed acknowledgement of the one before (an
    // input session writes nothing). Without the option the stream is only
    // slower: nothing to report.
    boost::system::error_code ignored;
    socket_.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    // Writes are tried at once and never wait: what does not fit goes on asynchronously.
    socket_.non_blocking(true, ignored);
    startRead();
    Logger::log(LogLevel::Info, name + " connected");
}

void TcpSession::stop() {
    if (closed_) {
        return;
    }
    auto keep = self();
    closed_ = true;
    if (backlogBound_ != nullptr) {
        backlogBound_->released(writeQueue_.queuedBytes());
        backlogBound_->leave(*this);
    }
    closeSocket();
    closing();
    Logger::log(LogLevel::Info, name + " disconnected");
    if (owner_ != nullptr) {
        owner_->sessionEnded(keep);
    }
}

void TcpSession::closeSocket() {
    boost::system::error_code ignored;
    socket_.close(ignored);
}

void TcpSession::received(const uint8_t*, size_t) {}

void TcpSession::startRead() {
    auto keep = self();
    socket_.async_read_some(boost::asio::buffer(readBuffer_), [keep](const boost::system::error_code& error,
                                                                     size_t count) { keep->handleRead(error, count); });
}

void TcpSession::handleRead(const boost::system::error_code& error, size_t count) {
    if (closed_ || error == boost::asio::error::operation_aborted) {
        return;
    }
    if (error) {
        // The peer's close arrives here too, as end of file.
        stop();
        return;
    }
    received(readBuffer_.data(), count);
    if (!closed_) {
        startRead();
    }
}

void TcpSession::send(const SharedBuffer& buffer) {
    if (closed_) {
        return;
    }
    const WriteQueue::Push pushed = writeQueue_.push(buffer);
    if (pushed != WriteQueue::Push::Overflow && backlogBound_ != nullptr) {
        backlogBound_->added(buffer->size());
    }
    switch (pushed) {
    case WriteQueue::Push::WriteNow: {
        // Started once the current handler is done, so that every message it
        // hands out goes in the same write.
        auto keep = self();
        boost::asio::post(socket_.get_executor(), [keep]() {
            if (!keep->closed_) keep->startWrite();
        });
        break;
    }
    case WriteQueue::Push::Queued:
        break;
    case WriteQueue::Push::Overflow:
        stop();
        break;
    }
}

void TcpSession::startWrite() {
    // A consumer that keeps up has room in its socket for what a read brings:
    // written at once, the bytes need no completion to wait for, and the
    // shared batch they come from is let go of before the next read.
    do {
        const boost::asio::const_buffer bytes = writeQueue_.beginWrite();
        boost::system::error_code error;
        const size_t written = socket_.write_some(bytes, error);
        if (error == boost::asio::error::would_block || (!error && written < bytes.size())) {
            auto keep = self();
            boost::asio::async_write(
                socket_, bytes + (error ? 0 : written),
                [keep](const boost::system::error_code& error, size_t count) { keep->handleWrite(error, count); });
            return;
        }
        if (error) {
            stop();
            return;
        }
    } while (finishWrite());
}

bool TcpSession::finishWrite() {
    const size_t waiting = writeQueue_.queuedBytes();
    const bool more = writeQueue_.finishWrite();
    if (backlogBound_ != nullptr) {
        backlogBound_->released(waiting - writeQueue_.queuedBytes());
    }
    return more;
}

void TcpSession::handleWrite(const boost::system::error_code& error, size_t) {
    if (closed_ || error == boost::asio::error::operation_aborted) {
        return;
    }
    if (error) {
        stop();
        return;
    }
    if (finishWrite()) {
        startWrite();
    }
}

#pragma once

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>
#include <utility>

// A timer that belongs to one object which is not held by a shared pointer
// (the hub, a table, a decoder, an address map). Its completions run on the
// event loop, possibly after the owner cancelled the wait or was destroyed: a
// wait that had already completed when it was cancelled still runs its handler,
// and without the cancellation error. Each wait therefore carries a token that
// cancel and the destructor revoke, and a completion whose token is revoked, or
// that reports the cancellation, reaches no handler.
class OwnedTimer {
public:
    explicit OwnedTimer(boost::asio::io_context& ioContext) : timer_(ioContext) {}
    ~OwnedTimer() { cancel(); }

    OwnedTimer(const OwnedTimer&) = delete;
    OwnedTimer& operator=(const OwnedTimer&) = delete;

    // Calls `handler` (error code) once the duration has passed: with no error,
    // or with a failure of the wait other than its cancellation. A wait still
    // pending is replaced.
    template <class Handler>
    void wait(std::chrono::steady_clock::duration duration, Handler handler) {
        timer_.expires_after(duration);
        if (!token_) {
            token_ = std::make_shared<char>();
        }
        std::weak_ptr<char> token = token_;
        timer_.async_wait([token, handler = std::move(handler)](const boost::system::error_code& error) mutable {
            if (token.expired() || error == boost::asio::error::operation_aborted) {
                return;
            }
            handler(error);
        });
    }

    // No handler of a wait made so far runs after this.
    void cancel() {
        token_.reset();
        boost::system::error_code ignored;
        timer_.cancel(ignored);
    }

private:
    boost::asio::steady_timer timer_;
    std::shared_ptr<char> token_;  // of the waits made since the last cancel
};

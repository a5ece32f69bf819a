#pragma once

#include "core/OwnedTimer.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

// The wait of a connector before it tries again after a failure. The wait is
// told in the log ("<name><announcement><n> seconds") before it begins, and
// counted in `second`: a second in the program, shorter in a test.
class RetryTimer {
public:
    RetryTimer(boost::asio::io_context& ioContext, std::chrono::milliseconds second, const char* announcement);

    // Tells and begins a wait of `seconds`, replacing one still pending, and
    // calls `handler` (error code) when it ends: with no error, or with a
    // failure of the wait other than its cancellation.
    template <class Handler>
    void wait(const std::string& name, uint32_t seconds, Handler handler) {
        announce(name, seconds);
        timer_.wait(second_ * seconds, std::move(handler));
    }

    // No handler of a wait made so far runs after this.
    void cancel() { timer_.cancel(); }

private:
    void announce(const std::string& name, uint32_t seconds) const;

    OwnedTimer timer_;
    std::chrono::milliseconds second_;
    const char* announcement_;
};

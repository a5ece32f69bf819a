#pragma once

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>

// Runs the loop until `done` answers true or the deadline passes; answers `done`.
// A loop that ran out of work is restarted, so that a test may wait on it again.
// The deadline is for what never comes: on a machine whose every core is busy,
// what comes at once when idle may take seconds.
inline bool runUntil(boost::asio::io_context& io, const std::function<bool()>& done,
                     std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        if (io.stopped()) {
            io.restart();
        }
        io.run_one_for(std::chrono::milliseconds(10));
    }
    return true;
}

#pragma once

#include "codec/CodecTestSupport.h"
#include "routing/BaseOutputServer.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Runs the loop until `done` answers true or the deadline passes; answers `done`.
inline bool runUntil(boost::asio::io_context& io, const std::function<bool()>& done,
                     std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) {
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

// Runs the loop until it has no work left; answers false when work is still
// pending at the deadline.
inline bool runOut(boost::asio::io_context& io, std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) {
    io.restart();
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!io.stopped()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        io.run_one_for(std::chrono::milliseconds(10));
    }
    return true;
}

// An output that keeps what the hub gives it.
class RecordingOutput : public BaseOutputServer {
public:
    using BaseOutputServer::BaseOutputServer;

    void start() override { events.push_back("start " + name); }
    void stop() override { events.push_back("stop " + name); }
    void send(const SharedBuffer& buffer) override { buffers.push_back(buffer); }

    std::string bytes() const {
        std::string out;
        for (const auto& buffer : buffers) out.append(buffer->begin(), buffer->end());
        return out;
    }

    std::vector<SharedBuffer> buffers;
    static std::vector<std::string> events;
};

inline std::vector<std::string> RecordingOutput::events;

#pragma once

#include "codec/CodecTestSupport.h"
#include "codec/ModesDecoder.h"
#include "codec/SbsMsgWriter.h"
#include "core/RunUntil.h"
#include "routing/BaseInputServer.h"
#include "routing/BaseOutputServer.h"
#include "routing/DuplicateFilter.h"
#include "routing/ModesFilter.h"
#include "routing/ServerManager.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The parts the hub is built with, as the tests use them. The address filter
// lets every address through at the first frame (as --valid-adsb 1:1
// --valid-modes 1:1 --filter-nocountry would), and its sweeps are stopped:
// they would keep the loop busy for ever, so that runOut could never see it
// run out of work.
struct HubParts {
    HubParts() {
        modesFilter.setAdsbValidation(1, 1);
        modesFilter.setModesValidation(1, 1);
        modesFilter.setRejectUnassigned(false);
        modesFilter.stop();
    }

    boost::asio::io_context io;
    ModesFilter modesFilter{io};
    ModesDecoder modesDecoder;
    DuplicateFilter duplicateFilter;
    SbsMsgWriter sbsMsgWriter;
};

// A hub (of class `Hub`) on its parts.
template <class Hub = ServerManager>
struct TestHub : HubParts {
    explicit TestHub(std::chrono::microseconds keepalivePeriod = ServerManager::kKeepalivePeriod)
        : hub(io, modesFilter, modesDecoder, duplicateFilter, sbsMsgWriter, keepalivePeriod) {}

    Hub hub;
};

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

// The hub, keeping a copy of every message that the inputs hand it.
class RecordingHub : public ServerManager {
public:
    using ServerManager::ServerManager;

    void handleMessage(const boost::shared_ptr<ModesMessage>& message) override {
        messages.push_back(message);
        ServerManager::handleMessage(message);
    }

    std::vector<boost::shared_ptr<ModesMessage>> messages;
};

// A hub that records; the loop and the log of a connector test.
class ConnectorTest : public ::testing::Test {
protected:
    // A connector on the test's loop; an input's frames go to the hub.
    template <class Connector, class... Args>
    boost::shared_ptr<Connector> make(Args&&... args) {
        if constexpr (std::is_base_of<BaseInputServer, Connector>::value) {
            return boost::make_shared<Connector>(io, *hub, std::forward<Args>(args)...);
        } else {
            return boost::make_shared<Connector>(io, std::forward<Args>(args)...);
        }
    }

    // Lines logged so far that begin with `prefix`, the prefix removed.
    std::vector<std::string> linesOf(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : log.lines()) {
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line.substr(prefix.size()));
        }
        return out;
    }

    size_t countOf(const std::string& line) const { return log.count(line); }

    bool runUntilLogged(const std::string& line, size_t times = 1) {
        return runUntil(io, [&] { return log.count(line) >= times; });
    }

    // Reads what `socket` has received until `size` bytes arrived, running the loop meanwhile.
    std::string receive(boost::asio::ip::tcp::socket& socket, size_t size) {
        std::string received;
        runUntil(io, [&] {
            const size_t ready = socket.available();
            if (ready > 0) {
                std::string chunk(ready, '\0');
                socket.read_some(boost::asio::buffer(&chunk[0], ready));
                received += chunk;
            }
            return received.size() >= size;
        });
        return received;
    }

    LogCapture log;
    TestHub<RecordingHub> parts;
    boost::asio::io_context& io = parts.io;
    RecordingHub* hub = &parts.hub;
};

inline void writeAll(boost::asio::ip::tcp::socket& socket, const std::string& bytes) {
    boost::asio::write(socket, boost::asio::buffer(bytes));
}

inline SharedBuffer bufferOf(const std::string& text) {
    return boost::make_shared<std::vector<uint8_t>>(text.begin(), text.end());
}

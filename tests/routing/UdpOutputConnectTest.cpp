/*
 * Tests the UDP output connector against a local Receiver socket. The output is started, sends are
 * made once its "start sending" line is logged, and the Receiver polls in the datagrams that have
 * arrived. Outcomes are read from those datagrams and from the captured log lines under the
 * output's name. FailingTimerOutput does nothing but expose the protected retry-timer handler, so
 * that a failed wait can be fed in by hand.
 */
#include "routing/UdpOutputConnect.h"

#include "RoutingTestSupport.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using boost::asio::ip::udp;

// A name that fails at once, without a question to any name server: its first
// label is longer than a DNS label may be.
const std::string kUnresolvable = std::string(64, 'a') + ".invalid";

// A UDP consumer on 127.0.0.1 that keeps every datagram.
class Receiver {
public:
    explicit Receiver(boost::asio::io_context& io)
        : socket_(io, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
        // Non-blocking, so poll can drain without waiting: receive reports an error once nothing
        // is left.
        socket_.non_blocking(true);
    }
    uint16_t port() const { return socket_.local_endpoint().port(); }

    // Takes what has arrived; answers the number of datagrams so far.
    size_t poll() {
        // 70000 bytes is more than the largest UDP payload, so no datagram is cut short.
        std::vector<char> data(70000);
        boost::system::error_code error;
        for (;;) {
            const size_t n = socket_.receive(boost::asio::buffer(data), 0, error);
            if (error) return datagrams.size();
            datagrams.emplace_back(data.data(), n);
        }
    }

    std::vector<std::string> datagrams;

private:
    udp::socket socket_;
};

// An output whose retry wait can be made to fail.
class FailingTimerOutput : public UdpOutputConnect {
public:
    using UdpOutputConnect::UdpOutputConnect;
    // Feeds an error straight into the retry handler, as if the wait had failed.
    void failRetryTimer(const boost::system::error_code& error) { handleRetryTimer(error); }
};

class UdpOutputConnectTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (output) output->stop();
    }

    // `second` sets how long the output counts as one second; the tests shorten it so that retries
    // logged as 15 seconds come quickly.
    void startOutput(const std::string& host, uint16_t port, std::chrono::milliseconds second = 1000ms) {
        output = boost::make_shared<FailingTimerOutput>(io, second);
        output->host = host;
        output->port = port;
        output->name = "outConnectUdp(avr:" + host + ":" + std::to_string(port) + ")";
        output->start();
    }
    bool waitForLine(const std::string& line, size_t count = 1) {
        return runUntil(io, [&] { return log.count(line) >= count; });
    }

    LogCapture log;
    boost::asio::io_context io;
    boost::shared_ptr<FailingTimerOutput> output;
};

TEST_F(UdpOutputConnectTest, SendsEveryBufferAsOneDatagramOnceResolved) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        Receiver receiver(io);
        startOutput(host, receiver.port());
        // Not resolved yet: dropped, never sent late.
        output->send(bufferOf("early\r\n"));
        ASSERT_TRUE(waitForLine(output->name + " start sending"));
        const std::vector<std::string> lines = {"*2A00;\r\n", "*1B47;\r\n", "*8D4840D6202CC371C32CE0576098;\r\n"};
        for (const auto& line : lines) output->send(bufferOf(line));
        ASSERT_TRUE(runUntil(io, [&] { return receiver.poll() >= lines.size(); }));
        EXPECT_EQ(receiver.datagrams, lines);

        output->stop();
        output->send(bufferOf("late\r\n"));
        EXPECT_TRUE(runOut(io));
        // Still only the three lines: neither "early" nor "late" was ever sent.
        EXPECT_EQ(receiver.poll(), lines.size());
        // Reset so that TearDown does not stop it again and the next pass builds a fresh output.
        output.reset();
    }
}

TEST_F(UdpOutputConnectTest, UnresolvableHostIsTriedAgainAfterEachWait) {
    startOutput(kUnresolvable, 30003, 10ms);
    const std::string failed = output->name + " can't resolve host " + kUnresolvable + " ";
    const auto failures = [&] {
        size_t n = 0;
        for (const auto& line : log.lines()) n += line.rfind(failed, 0) == 0;
        return n;
    };
    ASSERT_TRUE(runUntil(io, [&] { return failures() >= 3; }));
    // At least two waits lie between three failures.
    EXPECT_GE(log.count(output->name + " try resolve in 15 seconds"), 2u);
    EXPECT_FALSE(output->isReady());
    output->stop();
    EXPECT_TRUE(runOut(io));
}

TEST_F(UdpOutputConnectTest, FailedSendStopsSendingUntilResolvedAgain) {
    Receiver receiver(io);
    startOutput("127.0.0.1", receiver.port(), 20ms);
    ASSERT_TRUE(waitForLine(output->name + " start sending"));
    // Larger than any datagram: the system refuses it.
    output->send(boost::make_shared<std::vector<uint8_t>>(70000, uint8_t('x')));
    output->send(boost::make_shared<std::vector<uint8_t>>(70000, uint8_t('y')));
    ASSERT_TRUE(waitForLine(output->name + " write Message too long"));
    EXPECT_FALSE(output->isReady());
    output->send(bufferOf("dropped\r\n"));
    ASSERT_TRUE(waitForLine(output->name + " start sending", 2));
    // After the failed send one retry wait is logged, then the host is resolved again and sending
    // resumes.
    EXPECT_EQ(log.count(output->name + " try resolve in 15 seconds"), 1u);
    output->send(bufferOf("*2A00;\r\n"));
    ASSERT_TRUE(runUntil(io, [&] { return receiver.poll() >= 1; }));
    // Only the line sent after the second "start sending" arrives; the oversized buffers and
    // "dropped" never do.
    EXPECT_EQ(receiver.datagrams, std::vector<std::string>{"*2A00;\r\n"});
}

TEST_F(UdpOutputConnectTest, FailedRetryTimerSchedulesTheNextRetry) {
    // An hour-long second keeps the real retry timer from firing during the test, so only the
    // forced failure can produce the next lines.
    startOutput(kUnresolvable, 30003, 1h);
    const std::string retry = output->name + " try resolve in 15 seconds";
    ASSERT_TRUE(waitForLine(retry));
    const auto failure = boost::asio::error::make_error_code(boost::asio::error::no_memory);
    output->failRetryTimer(failure);
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    // The failure is logged with the error's message, then the retry wait appears again as the
    // last line, so a failed timer still schedules the next try.
    EXPECT_EQ(lines[lines.size() - 2], output->name + " reconnect timer " + failure.message());
    EXPECT_EQ(lines.back(), retry);
}

}  // namespace

/*
 * Tests run an InputUdpListen on a loopback port that the system picks, send datagrams from Sender
 * sockets that each bind their own port, and watch a RecordingOutput registered on the hub for
 * AVR. The listener keeps one session per sender address, each with its own decoder and its own
 * partial-line state. A session ends when the listener stops, after an idle limit, or when a new
 * sender needs room beyond the maximum count. Each test runs the shared io_context until an output
 * buffer count or a log line appears.
 */
#include "routing/InputUdpListen.h"

#include "routing/ServerManager.h"

#include "RoutingTestSupport.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using boost::asio::ip::udp;

// Mode A/C replies: they skip the address checks, so every one reaches the outputs.
const std::string kLine = "*2A00;\r\n";
// Split after three bytes in the first test, so that part of a line is held per sender.
const std::string kOtherLine = "*1B47;\r\n";
const std::vector<uint8_t> kBeastBytes = hexBytes("1A 31 01 02 03 04 05 06 40 2A 00");
// Decodes to the same AVR text as kLine, which is why the first test expects *2A00 twice.
const std::string kBeastFrame(kBeastBytes.begin(), kBeastBytes.end());

// A socket of its own on 127.0.0.1: one sender as the listener sees it.
class Sender {
public:
    // Port 0 lets the system pick a free port, which stays this sender's identity for the whole
    // test.
    explicit Sender(boost::asio::io_context& io)
        : socket_(io, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {}

    // The datagram leaves at once, but the listener sees it only when the test runs io.
    void send(const std::string& bytes, uint16_t port) {
        socket_.send_to(boost::asio::buffer(bytes), udp::endpoint(boost::asio::ip::address_v4::loopback(), port));
    }
    // The listener's name for this sender's session.
    std::string sessionName(const std::string& listener) const {
        // Uses the port actually bound, matching the address the listener logs for this sender.
        return listener + " 127.0.0.1:" + std::to_string(socket_.local_endpoint().port());
    }

private:
    udp::socket socket_;
};

class InputUdpListenTest : public ::testing::Test {
protected:
    void SetUp() override {
        output = boost::make_shared<RecordingOutput>(io);
        parts.hub.addOutput(FormatCode::Avr, output);
    }

    void TearDown() override {
        if (listener) listener->stop();
    }

    // Tests lower the idle limit or the sender count to reach those limits quickly. The bound port
    // is read back through localPort(), and ASSERT_NE returns from this helper on failure.
    void startListener(std::chrono::milliseconds idleLimit = InputUdpListen::kSenderIdleLimit,
                       size_t maxSenders = InputUdpListen::kMaxSenders) {
        listener = boost::make_shared<InputUdpListen>(io, parts.hub, idleLimit, maxSenders);
        listener->name = "inServerUdp(0)";
        listener->start();
        port = listener->localPort();
        ASSERT_NE(port, 0);
    }

    // One buffer arrives per decoded line; >= still holds if more arrived in the meantime.
    bool waitForBuffers(size_t count) {
        return runUntil(io, [&] { return output->buffers.size() >= count; });
    }
    bool waitForLine(const std::string& line, size_t count = 1) {
        return runUntil(io, [&] { return log.count(line) >= count; });
    }

    LogCapture log;
    TestHub<> parts;
    boost::asio::io_context& io = parts.io;
    boost::shared_ptr<RecordingOutput> output;
    boost::shared_ptr<InputUdpListen> listener;
    uint16_t port = 0;
};

TEST_F(InputUdpListenTest, EachSenderIsAStreamWithADecoderOfItsOwn) {
    startListener();
    Sender text(io), beast(io), stranger(io);
    const std::string name = listener->name;
    ASSERT_TRUE(log.count(name + " started"));

    // A line split across two datagrams of one sender is read whole; the
    // second half from another sender is not glued to the first.
    text.send(kLine + kOtherLine.substr(0, 3), port);
    ASSERT_TRUE(waitForBuffers(1));
    stranger.send(kOtherLine.substr(3), port);
    beast.send(kBeastFrame, port);
    ASSERT_TRUE(waitForBuffers(2));
    text.send(kOtherLine.substr(3), port);
    ASSERT_TRUE(waitForBuffers(3));
    // The stranger's fragment yields no line, yet it opens a session of its own.
    ASSERT_TRUE(waitForLine(stranger.sessionName(name) + " connected"));

    // Buffers in order: text's kLine, beast's frame as *2A00, then text's two halves of kOtherLine
    // joined.
    EXPECT_EQ(output->bytes(), kLine + "*2A00;\r\n" + kOtherLine);
    EXPECT_EQ(listener->senderCount(), 3u);
    EXPECT_EQ(log.count(text.sessionName(name) + " connected"), 1u);
    EXPECT_EQ(log.count(beast.sessionName(name) + " BEAST data stream detected"), 1u);

    // Stop ends every session before logging " stopped"; a second stop logs nothing more, and
    // runOut shows no handler is left.
    listener->stop();
    for (const Sender* sender : {&text, &beast, &stranger}) {
        EXPECT_EQ(log.count(sender->sessionName(name) + " disconnected"), 1u);
    }
    EXPECT_EQ(log.lines().back(), name + " stopped");
    EXPECT_EQ(listener->senderCount(), 0u);
    listener->stop();
    EXPECT_EQ(log.count(name + " stopped"), 1u);
    EXPECT_TRUE(runOut(io));
}

TEST_F(InputUdpListenTest, LargestDatagramArrivesWhole) {
    startListener();
    Sender sender(io);
    std::string big;
    while (big.size() < 60000) big += kLine;
    // 60000 / 8 = 7500 lines in a single datagram; all of them, plus the next datagram's line,
    // must come out.
    const size_t lines = big.size() / kLine.size();
    sender.send(big, port);
    sender.send(kOtherLine, port);
    ASSERT_TRUE(waitForBuffers(lines + 1));
    EXPECT_EQ(output->bytes(), big + kOtherLine);
}

TEST_F(InputUdpListenTest, SilentSendersEndWhileBusyOnesStay) {
    startListener(300ms);
    Sender busy(io), silent(io);
    const std::string name = listener->name;
    busy.send(kLine, port);
    silent.send(kLine, port);
    ASSERT_TRUE(waitForBuffers(2));
    // The busy sender keeps talking far more often than the limit.
    ASSERT_TRUE(runUntil(io, [&] {
        busy.send(kLine, port);
        return log.count(silent.sessionName(name) + " disconnected") == 1;
    }));
    EXPECT_EQ(log.count(busy.sessionName(name) + " disconnected"), 0u);
    EXPECT_EQ(listener->senderCount(), 1u);

    // Once silent too, it goes; a sender heard again is a new session.
    ASSERT_TRUE(waitForLine(busy.sessionName(name) + " disconnected"));
    EXPECT_EQ(listener->senderCount(), 0u);
    silent.send(kLine, port);
    // Count 2: the same address heard again opens a second session.
    ASSERT_TRUE(waitForLine(silent.sessionName(name) + " connected", 2));
    EXPECT_EQ(log.count(busy.sessionName(name) + " connected"), 1u);
}

TEST_F(InputUdpListenTest, LeastRecentlyHeardSenderMakesRoomForANewOne) {
    startListener(InputUdpListen::kSenderIdleLimit, 2);
    Sender first(io), second(io), third(io);
    const std::string name = listener->name;
    first.send(kLine, port);
    ASSERT_TRUE(waitForBuffers(1));
    second.send(kLine, port);
    ASSERT_TRUE(waitForBuffers(2));
    // Hearing first again makes second the least recently heard.
    first.send(kLine, port);
    ASSERT_TRUE(waitForBuffers(3));

    third.send(kLine, port);
    ASSERT_TRUE(waitForLine(second.sessionName(name) + " disconnected"));
    EXPECT_EQ(log.count(first.sessionName(name) + " disconnected"), 0u);
    EXPECT_EQ(listener->senderCount(), 2u);

    // second comes back as a new session and evicts first, which was heard before third.
    second.send(kLine, port);
    ASSERT_TRUE(waitForLine(first.sessionName(name) + " disconnected"));
    EXPECT_EQ(log.count(second.sessionName(name) + " connected"), 2u);
    // All five datagrams are decoded, including those whose senders evicted another.
    ASSERT_TRUE(waitForBuffers(5));
}

TEST_F(InputUdpListenTest, SecondListenerOnThePortFailsToBind) {
    startListener();
    auto second = boost::make_shared<InputUdpListen>(io, parts.hub);
    second->name = "inServerUdp(" + std::to_string(port) + ")";
    second->port = port;
    try {
        second->start();
        FAIL() << "bound a port already taken";
    } catch (const boost::system::system_error& e) {
        // start() throws a system_error whose message begins with the listener's name and " bind:
        // ".
        EXPECT_EQ(std::string(e.what()).rfind(second->name + " bind: ", 0), 0u) << e.what();
    }
}

}  // namespace

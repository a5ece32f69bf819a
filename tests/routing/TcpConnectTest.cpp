/*
 * Drives the TCP client connectors against a loopback acceptor owned by the fixture, and checks
 * the lines each connector logs under its name as well as the bytes a peer receives. Each test
 * builds a client through `client`, starts it, runs until a log line or condition appears, then
 * stops it. Most outcomes are read from log text, so the exact wording of the connecting, timeout
 * and reconnect lines matters here. A fast timing makes retries take milliseconds, and
 * `fillBacklog` makes a connect hang so that the connect limit and stop paths can be reached.
 */
#include "codec/ModesMessage.h"
#include "routing/TcpInputConnect.h"
#include "routing/TcpOutputConnect.h"

#include "RoutingTestSupport.h"
#include "core/OwnSocketEnd.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using boost::asio::ip::tcp;

// Milliseconds in place of the program's seconds.
TcpClientTiming fastTiming() {
    // Starts from the default limits and shortens each one; with a reconnect unit of one
    // millisecond, a logged wait of 10 seconds lasts 10 ms.
    TcpClientTiming timing;
    timing.resolveLimit = std::chrono::milliseconds(2000);
    // 50 ms is enough for a loopback connect, yet short enough that a hanging connect times out
    // quickly in the backlog tests.
    timing.connectLimit = std::chrono::milliseconds(50);
    timing.reconnectUnit = std::chrono::milliseconds(1);
    return timing;
}

class TcpConnectTest : public ConnectorTest {
protected:
    // Port 0 lets the system pick a free loopback port. The acceptor already listens once
    // constructed, so clients can connect before any accept is called, and the chosen port is read
    // back for the clients and their names.
    TcpConnectTest() : acceptor(peerIo, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
        port = acceptor.local_endpoint().port();
    }

    // Returns the connector configured but not started, so a test can still set fields such as
    // header or id before start.
    template <class Client>
    boost::shared_ptr<Client> client(const std::string& name, const std::string& host, uint16_t toPort,
                                     const TcpClientTiming& timing = fastTiming()) {
        auto connector = make<Client>(timing);
        connector->name = name;
        connector->host = host;
        connector->port = toPort;
        return connector;
    }

    // The reconnect waits logged so far by `name`.
    std::vector<int> reconnectWaits(const std::string& name) const {
        std::vector<int> waits;
        // regex_match must match the whole text; this works because linesOf gives each line with
        // the connector name taken off its front, as the " connecting" comparisons show. A line "
        // reconnect in 10 seconds" yields 10.
        const std::regex line(" reconnect in ([0-9]+) seconds");
        for (const auto& text : linesOf(name)) {
            std::smatch match;
            if (std::regex_match(text, match, line)) waits.push_back(std::stoi(match[1]));
        }
        return waits;
    }

    // A listener that never accepts, its backlog full: further connection
    // requests get no answer, the loopback way to make a connect hang.
    void fillBacklog() {
        // Listening again with a backlog of 0 shrinks the queue of the already listening acceptor.
        // Since nothing ever accepts, the four filler connects below take up the slots the system
        // keeps.
        acceptor.listen(0);
        for (int i = 0; i < 4; ++i) {
            fillers.push_back(std::make_unique<tcp::socket>(peerIo));
            fillers.back()->async_connect(acceptor.local_endpoint(), [](const boost::system::error_code&) {});
        }
        peerIo.poll();
    }

    boost::asio::io_context peerIo;
    tcp::acceptor acceptor;
    uint16_t port;
    // Kept here so that the filler connections, and with them the full backlog, last until the
    // fixture is destroyed.
    std::vector<std::unique_ptr<tcp::socket>> fillers;
};

TEST_F(TcpConnectTest, OutputClientSendsItsHeaderFirstThenMessagesWhileConnected) {
    const std::string name = "outConnectId(#A#B:127.0.0.1:" + std::to_string(port) + ")";
    auto output = client<TcpOutputConnect>(name, "127.0.0.1", port);
    output->header = "#A\r\n#B\r\n";
    output->start();
    output->send(bufferOf("lost;"));  // not connected yet: dropped, not kept
    ASSERT_TRUE(runUntilLogged(name + " connected"));
    // The first logged line names the numeric address being tried.
    EXPECT_EQ(linesOf(name).front(), " connecting 127.0.0.1:" + std::to_string(port));
    tcp::socket peer = acceptor.accept();
    output->send(bufferOf("*8D4840D6202CC371C32CE0576098;\r\n"));
    output->send(bufferOf("*5D4690F9210E4F;\r\n"));
    const std::string expected = "#A\r\n#B\r\n*8D4840D6202CC371C32CE0576098;\r\n*5D4690F9210E4F;\r\n";
    // The peer must see the header before any message, and must not see "lost;", which was sent
    // before the connect finished.
    EXPECT_EQ(receive(peer, expected.size()), expected);

    output->stop();
    // Counted right after stop without running the loop, so the disconnected line is written
    // within stop itself, and only once.
    EXPECT_EQ(countOf(name + " disconnected"), 1u);
    output->send(bufferOf("after;"));
    // A send after stop must schedule nothing: the test expects the run to empty out and no
    // reconnect wait to be logged.
    EXPECT_TRUE(runOut(io));
    EXPECT_TRUE(reconnectWaits(name).empty());
}

TEST_F(TcpConnectTest, OutputClientWritesWithoutWaitingForThePeersAcknowledgement) {
    const std::string name = "outConnect(beast:127.0.0.1:" + std::to_string(port) + ")";
    auto output = client<TcpOutputConnect>(name, "127.0.0.1", port);
    output->start();
    ASSERT_TRUE(runUntilLogged(name + " connected"));
    tcp::socket peer = acceptor.accept();
    // Finds the matching end of this connection from the peer socket's handle; a negative value
    // would leave the next check meaningless.
    const int session = ownSocketEndOf(peer.native_handle());
    ASSERT_GE(session, 0);
    EXPECT_TRUE(sendsAtOnce(session));
    output->stop();
}

TEST_F(TcpConnectTest, APeerThatClosesAtOnceIsReconnectedAfterTheFirstWaitEveryTime) {
    const std::string name = "inConnect(127.0.0.1:" + std::to_string(port) + ")";
    auto input = client<TcpInputConnect>(name, "127.0.0.1", port);
    input->start();
    for (int i = 1; i <= 3; ++i) {
        // Each pass waits for the i-th connect and the i-th disconnect, so every cycle is a fresh
        // connection that is accepted and then closed at once.
        ASSERT_TRUE(runUntilLogged(name + " connected", i));
        acceptor.accept().close();
        ASSERT_TRUE(runUntilLogged(name + " disconnected", i));
    }
    input->stop();
    // A connection that was made and then lost resets the wait: all three waits are the first
    // value, 10, instead of doubling as refused attempts do.
    EXPECT_EQ(reconnectWaits(name), std::vector<int>({10, 10, 10}));
    EXPECT_TRUE(runOut(io));
}

TEST_F(TcpConnectTest, RefusedConnectionsWaitLongerEachTime) {
    acceptor.close();  // nothing listens on the port any more
    const std::string name = "outConnect(beast:127.0.0.1:" + std::to_string(port) + ")";
    auto output = client<TcpOutputConnect>(name, "127.0.0.1", port);
    output->start();
    // Four waits give three steps of growth to check.
    ASSERT_TRUE(runUntil(io, [&] { return reconnectWaits(name).size() >= 4; }));
    output->stop();
    const auto waits = reconnectWaits(name);
    EXPECT_EQ(waits[0], 10);
    for (size_t i = 1; i < waits.size(); ++i) {
        // After 10, each wait is twice the previous one with a spread from 10 below to 9 above, so
        // the second wait lies between 10 and 29.
        EXPECT_GE(waits[i], 2 * waits[i - 1] - 10);
        EXPECT_LE(waits[i], 2 * waits[i - 1] + 9);
    }
    EXPECT_EQ(linesOf(name)[1], " connect host 127.0.0.1:" + std::to_string(port) + " error Connection refused");
}

TEST(ReconnectDelay, DoublesWithJitterUpToTheCap) {
    struct Case {
        uint32_t delay;
        uint32_t low;
        uint32_t high;
    };
    // Each case gives the current delay and the range the next one must fall in. The ranges fit
    // doubling with a cap of 600 and a spread from 10 below to 9 above: 29 gives 58 and a range of
    // 48 to 67, while both 300 and 609 give 590 to 609.
    const Case cases[] = {{10, 10, 29}, {29, 48, 67}, {200, 390, 409}, {300, 590, 609}, {609, 590, 609}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        // The spread is random, so 200 draws per case give a wrong bound many chances to show.
        for (int i = 0; i < 200; ++i) {
            const uint32_t next = nextReconnectDelay(c.delay);
            EXPECT_GE(next, c.low);
            EXPECT_LE(next, c.high);
        }
    }
}

TEST_F(TcpConnectTest, ConnectLimitGivesUpAPeerThatNeverAnswers) {
    fillBacklog();
    const std::string name = "inConnect(127.0.0.1:" + std::to_string(port) + ")";
    auto input = client<TcpInputConnect>(name, "127.0.0.1", port);
    input->start();
    // With the backlog full the connect gets no answer, so each attempt can end only through the
    // 50 ms limit; two waits mean two timeouts.
    ASSERT_TRUE(runUntil(io, [&] { return reconnectWaits(name).size() >= 2; }));
    input->stop();
    EXPECT_EQ(countOf(name + " host 127.0.0.1:" + std::to_string(port) + " connect timeout"), 2u);
    EXPECT_EQ(countOf(name + " connected"), 0u);
}

TEST_F(TcpConnectTest, ALimitThatExpiresAsTheConnectCompletesStartsNoSecondCycle) {
    // With no time for the connect, its completion and the limit's race: the
    // one that loses must change nothing.
    TcpClientTiming racing = fastTiming();
    // A zero limit expires as soon as the connect starts, so it races the connect's own
    // completion.
    racing.connectLimit = std::chrono::milliseconds(0);
    const std::string name = "inConnect(127.0.0.1:" + std::to_string(port) + ")";
    auto input = client<TcpInputConnect>(name, "127.0.0.1", port, racing);
    // Non-blocking, so the accept in the condition returns an error at once when nothing is
    // waiting instead of stalling the run; that error is ignored.
    acceptor.non_blocking(true);
    input->start();
    ASSERT_TRUE(runUntil(io, [&] {
        boost::system::error_code none;
        acceptor.accept(none).close();  // a connection that made it is ended at once
        // Forty attempts give the race many chances to land either way.
        return countOf(name + " connecting 127.0.0.1:" + std::to_string(port)) >= 40;
    }));
    input->stop();
    ASSERT_TRUE(runOut(io));

    // Every attempt ends in exactly one way before the next one begins.
    const std::regex timeout(" host 127\\.0\\.0\\.1:[0-9]+ connect timeout");
    const std::regex wait(" reconnect in [0-9]+ seconds");
    // Walks the log through the states a single attempt may pass through. A second outcome for the
    // same attempt, such as a timeout after connected or two waits in a row, lands in a state that
    // does not allow it, and the check fails.
    std::string state = "idle";
    for (const auto& line : linesOf(name)) {
        SCOPED_TRACE(line);
        if (line.rfind(" connecting ", 0) == 0) {
            EXPECT_TRUE(state == "idle" || state == "waiting");
            state = "connecting";
        } else if (line == " connected") {
            EXPECT_EQ(state, "connecting");
            state = "connected";
        } else if (line == " disconnected") {
            EXPECT_EQ(state, "connected");
            state = "ended";
        } else if (std::regex_match(line, timeout)) {
            EXPECT_EQ(state, "connecting");
            state = "ended";
        } else if (std::regex_match(line, wait)) {
            EXPECT_EQ(state, "ended");
            state = "waiting";
        } else {
            ADD_FAILURE() << "unexpected line";
        }
    }
}

TEST_F(TcpConnectTest, StopWhileConnectingClosesTheConnectAndLeavesNoWork) {
    fillBacklog();
    const std::string name = "outConnect(avr:127.0.0.1:" + std::to_string(port) + ")";
    // The program's own limits: only the stop may end this connect in time.
    auto output = client<TcpOutputConnect>(name, "127.0.0.1", port, TcpClientTiming());
    output->start();
    ASSERT_TRUE(runUntilLogged(name + " connecting 127.0.0.1:" + std::to_string(port)));
    output->stop();
    EXPECT_TRUE(runOut(io, std::chrono::milliseconds(2000)));
    EXPECT_EQ(linesOf(name).size(), 1u);  // nothing after " connecting"
}

TEST_F(TcpConnectTest, HostNamesAreResolvedAndNumericAddressesAreNot) {
    const std::string name = "inConnect(localhost:" + std::to_string(port) + ")";
    auto input = client<TcpInputConnect>(name, "localhost", port);
    input->start();
    ASSERT_TRUE(runUntilLogged(name + " connected"));
    // The logged address is the resolved numeric one, not the name localhost.
    EXPECT_EQ(linesOf(name).front(), " connecting 127.0.0.1:" + std::to_string(port));
    input->stop();

    // The reserved .invalid domain never resolves, so this client can only fail to resolve and
    // then wait.
    const std::string unknown = "inConnect(host.invalid:1)";
    auto missing = client<TcpInputConnect>(unknown, "host.invalid", 1);
    missing->start();
    ASSERT_TRUE(runUntil(io, [&] { return !reconnectWaits(unknown).empty(); }));
    missing->stop();
    const std::string first = linesOf(unknown).front();
    // Either the resolver reports an error or the 2000 ms resolve limit ends the lookup first;
    // both outcomes are accepted.
    EXPECT_TRUE(first.rfind(" can't resolve host host.invalid ", 0) == 0 ||
                first == " resolve host host.invalid timeout")
        << first;
}

TEST_F(TcpConnectTest, InputClientDecodesItsStreamAndLooksForSbsBinaryFraming) {
    const std::string name = "inConnectId(127.0.0.1:" + std::to_string(port) + ":R7)";
    auto input = client<TcpInputConnect>(name, "127.0.0.1", port);
    // A receiver id is set so that the check below shows binary SBS frames still come out without
    // one.
    input->id = "R7";
    input->hasId = true;
    input->start();
    ASSERT_TRUE(runUntilLogged(name + " connected"));
    tcp::socket peer = acceptor.accept();

    ModesMessage frame;
    frame.format = FormatCode::Bin;
    const auto bytes = hexBytes("8D4840D6202CC371C32CE0576098");
    frame.frame.assign(bytes.begin(), bytes.end());
    std::vector<uint8_t> stream;
    // Appends three frames in SBS binary framing to one stream, which is then sent in a single
    // write.
    for (int i = 0; i < 3; ++i) frame.toSbsBinary(stream);
    writeAll(peer, std::string(stream.begin(), stream.end()));
    ASSERT_TRUE(runUntil(io, [&] { return hub->messages.size() == 3; }));
    // Detection is logged once per connection, not once per frame.
    EXPECT_EQ(countOf(name + " SBS data stream detected"), 1u);
    EXPECT_EQ(toHex(hub->messages[0]->frame), "8D 48 40 D6 20 2C C3 71 C3 2C E0 57 60 98");
    // SBS binary frames carry no receiver id.
    EXPECT_FALSE(hub->messages[0]->hasId);

    peer.close();
    ASSERT_TRUE(runUntilLogged(name + " disconnected"));
    input->stop();
}

}  // namespace

/*
 * Tests the TCP listeners, each started on a loopback port the system picks. Real client sockets
 * connect to it with blocking calls, and results are read from the bytes clients receive, the
 * messages collected by the fixture's hub and the lines logged under each session's name. A
 * session is named by the listener name followed by the client's own address and port, which is
 * how `connectClient` and `clientName` find its connected and disconnected lines. Output listeners
 * are checked for order, fan-out, stop and slow clients; input listeners for per-client decoding,
 * receiver ids and the absence of SBS binary detection.
 */
#include "codec/ModesMessage.h"
#include "routing/TcpInputListen.h"
#include "routing/TcpOutputListen.h"
#include "routing/TcpOutputListenSbs.h"

#include "RoutingTestSupport.h"
#include "core/OwnSocketEnd.h"

#include <boost/system/system_error.hpp>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using boost::asio::ip::tcp;

const tcp::endpoint kLoopback(boost::asio::ip::address_v4::loopback(), 0);

class TcpListenTest : public ConnectorTest {
protected:
    // Starts the listener at once. A port of 0 lets the system choose, and localPort gives the
    // port actually bound.
    template <class Listener>
    boost::shared_ptr<Listener> listen(const std::string& name, uint32_t port = 0) {
        auto listener = make<Listener>();
        listener->name = name;
        listener->port = port;
        listener->start();
        return listener;
    }

    // A client connected to `port` whose session has started.
    std::unique_ptr<tcp::socket> connectClient(uint16_t port, const std::string& listenerName, int receiveBuffer = 0) {
        auto client = std::make_unique<tcp::socket>(clientIo);
        client->open(tcp::v4());
        // The smaller receive buffer is set before connecting, so it holds for the whole
        // connection and lets the client fill up early once it stops reading.
        if (receiveBuffer > 0) {
            client->set_option(boost::asio::socket_base::receive_buffer_size(receiveBuffer));
        }
        client->connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
        // The session name as the listener logs it: its own name, then the client's loopback
        // address and the client's own port.
        const std::string name = listenerName + " 127.0.0.1:" + std::to_string(client->local_endpoint().port());
        // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that
        // returns a value; a failed wait is reported and the socket is returned anyway.
        EXPECT_TRUE(runUntilLogged(name + " connected"));
        return client;
    }

    static std::string clientName(const std::string& listenerName, const tcp::socket& client) {
        return listenerName + " 127.0.0.1:" + std::to_string(client.local_endpoint().port());
    }

    // Client sockets here use only blocking calls, so this context is never run.
    boost::asio::io_context clientIo;
};

TEST_F(TcpListenTest, OutputClientsReceiveEveryBufferInOrderFromTheirConnectionOn) {
    auto server = listen<TcpOutputListen>("outServer(avr:0)");
    const uint16_t port = server->localPort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(countOf("outServer(avr:0) started"), 1u);

    auto first = connectClient(port, "outServer(avr:0)");
    // "before;" is sent between the two connects, so only the first client gets it: a client
    // receives only what is sent after its session starts.
    server->send(bufferOf("before;"));
    auto second = connectClient(port, "outServer(avr:0)");
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        const std::string line = "*line" + std::to_string(i) + ";\r\n";
        server->send(bufferOf(line));
        expected += line;
    }
    // 7 is the length of "before;".
    EXPECT_EQ(receive(*first, 7 + expected.size()), "before;" + expected);
    EXPECT_EQ(receive(*second, expected.size()), expected);

    // One client leaves; the other's stream goes on.
    const std::string firstName = clientName("outServer(avr:0)", *first);
    first->close();
    // Waiting for the disconnected line ensures the server has dropped the session before the next
    // send.
    ASSERT_TRUE(runUntilLogged(firstName + " disconnected"));
    server->send(bufferOf("after;"));
    EXPECT_EQ(receive(*second, 6), "after;");

    // What a client sends is read and dropped.
    writeAll(*second, "ignored\n");
    server->send(bufferOf("still;"));
    EXPECT_EQ(receive(*second, 6), "still;");
    server->stop();
}

TEST_F(TcpListenTest, SbsOutputServerPassesFramesUnchanged) {
    auto server = listen<TcpOutputListenSbs>("outServer(sbs10001:0)");
    auto client = connectClient(server->localPort(), "outServer(sbs10001:0)");
    // The length is given explicitly because the frame holds a zero byte, which would cut off a
    // string built from a plain C literal.
    const std::string frame("\x10\x02\x09\x00\x00\x00\x00\x12\x34\x10\x03\xAB\xCD", 13);
    server->send(bufferOf(frame));
    // The SBS listener must pass the bytes through with no framing of its own.
    EXPECT_EQ(receive(*client, frame.size()), frame);
    server->stop();
}

TEST_F(TcpListenTest, OutputClientsGetEachWriteWithoutWaitingForTheirAcknowledgement) {
    // The SBS listener is held through a TcpOutputListen pointer, so both kinds go through the
    // same checks.
    const std::pair<std::string, boost::shared_ptr<TcpOutputListen>> servers[] = {
        {"outServer(beast:0)", listen<TcpOutputListen>("outServer(beast:0)")},
        {"outServer(sbs10001:0)", listen<TcpOutputListenSbs>("outServer(sbs10001:0)")},
    };
    for (const auto& [name, server] : servers) {
        SCOPED_TRACE(name);
        auto client = connectClient(server->localPort(), name);
        const int session = ownSocketEndOf(client->native_handle());
        ASSERT_GE(session, 0);
        EXPECT_TRUE(sendsAtOnce(session));
        server->stop();
    }
}

TEST_F(TcpListenTest, StopEndsEveryClientAndListensNoMore) {
    auto server = listen<TcpOutputListen>("outServer(beast:0)");
    const uint16_t port = server->localPort();
    auto a = connectClient(port, "outServer(beast:0)");
    auto b = connectClient(port, "outServer(beast:0)");
    server->stop();
    // Counted without running the loop, so stop logs each session's disconnected line before it
    // returns.
    EXPECT_EQ(countOf(clientName("outServer(beast:0)", *a) + " disconnected"), 1u);
    EXPECT_EQ(countOf(clientName("outServer(beast:0)", *b) + " disconnected"), 1u);
    server->stop();  // a second stop changes nothing
    EXPECT_TRUE(runOut(io));

    char byte;
    boost::system::error_code error;
    a->read_some(boost::asio::buffer(&byte, 1), error);
    // eof rather than a reset error means the server closed its end of the session normally.
    EXPECT_EQ(error, boost::asio::error::eof);
    tcp::socket late(clientIo);
    late.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port), error);
    // A refused connect shows that stop also closed the listening socket.
    EXPECT_EQ(error, boost::asio::error::connection_refused);
}

TEST_F(TcpListenTest, PortInUseEndsStartWithTheConnectorAndTheStep) {
    auto first = listen<TcpInputListen>("inServer(first)");
    // The second listener asks for the very port the first one holds.
    const uint32_t port = first->localPort();
    auto second = make<TcpInputListen>();
    second->name = "inServer(" + std::to_string(port) + ")";
    second->port = port;
    try {
        second->start();
        FAIL() << "start did not throw";
    } catch (const boost::system::system_error& e) {
        // The error must carry the connector name and the step that failed, bind, in front of the
        // system message.
        EXPECT_EQ(std::string(e.what()), "inServer(" + std::to_string(port) + ") bind: Address already in use");
    }
    first->stop();
    second->stop();
}

TEST_F(TcpListenTest, InputClientsAreDecodedApartAndTaggedWithTheReceiverId) {
    auto server = make<TcpInputListen>();
    server->name = "inServer(0:R1)";
    server->id = "R1";
    server->hasId = true;
    server->start();
    auto a = connectClient(server->localPort(), "inServer(0:R1)");
    auto b = connectClient(server->localPort(), "inServer(0:R1)");

    // Each client's half line is kept by its own decoder.
    writeAll(*a, "*8D4840D6202CC371");
    writeAll(*b, "*5D4690F9210E4F;\r\n");
    ASSERT_TRUE(runUntil(io, [&] { return hub->messages.size() == 1; }));
    writeAll(*a, "C32CE0576098;\r\n");
    // a's completed line now decodes, which shows its decoder kept the first half between reads.
    ASSERT_TRUE(runUntil(io, [&] { return hub->messages.size() == 2; }));
    EXPECT_EQ(toHex(hub->messages[0]->frame), "5D 46 90 F9 21 0E 4F");
    EXPECT_EQ(toHex(hub->messages[1]->frame), "8D 48 40 D6 20 2C C3 71 C3 2C E0 57 60 98");
    for (const auto& message : hub->messages) {
        EXPECT_TRUE(message->hasId);
        EXPECT_EQ(message->id, "R1");
    }
    server->stop();
}

TEST_F(TcpListenTest, InputServerDoesNotLookForSbsBinaryFraming) {
    auto server = listen<TcpInputListen>("inServer(0)");
    auto client = connectClient(server->localPort(), "inServer(0)");
    ModesMessage message;
    message.format = FormatCode::Bin;
    const auto frame = hexBytes("8D4840D6202CC371C32CE0576098");
    message.frame.assign(frame.begin(), frame.end());
    std::vector<uint8_t> stream;
    for (int i = 0; i < 20; ++i) message.toSbsBinary(stream);
    // Twenty SBS binary frames followed by one text line, all in a single write.
    writeAll(*client, std::string(stream.begin(), stream.end()) + "*5D4690F9210E4F;\r\n");
    // The decoder sees the bytes, yet no SBS binary frame comes out; the text
    // line after them does.
    const std::string name = clientName("inServer(0)", *client);
    // Closing and waiting for the disconnected line means the server has read every byte before
    // the messages are counted.
    client->close();
    ASSERT_TRUE(runUntilLogged(name + " disconnected"));
    ASSERT_EQ(hub->messages.size(), 1u);
    // Only the text line becomes a message; the binary frames yield none.
    EXPECT_EQ(hub->messages[0]->format, FormatCode::Avr);
    EXPECT_EQ(countOf(name + " SBS data stream detected"), 0u);
    server->stop();
}

TEST_F(TcpListenTest, AClientThatStopsReadingIsEndedAtTheBoundWhileOthersGetEverything) {
    auto server = listen<TcpOutputListen>("outServer(beast:0)");
    const uint16_t port = server->localPort();
    // A 4096-byte receive buffer and no reads make this client stall, while the other client reads
    // everything.
    auto stalled = connectClient(port, "outServer(beast:0)", 4096);
    auto reader = connectClient(port, "outServer(beast:0)");
    const std::string stalledName = clientName("outServer(beast:0)", *stalled);

    // Numbered blocks, so that a skipped or reordered block would show.
    std::string stream;
    // Each block is 4096 bytes made of 16-byte lines, each holding the block's index right-aligned
    // in 15 characters plus a newline; block 3 is 256 lines of 14 spaces, "3" and a newline.
    auto sendBlocks = [&](int count) {
        for (int i = 0; i < count; ++i) {
            char number[32];
            std::snprintf(number, sizeof number, "%15zu", stream.size() / 4096);
            std::string block;
            while (block.size() < 4096) block += std::string(number) + "\n";
            stream += block;
            server->send(bufferOf(block));
        }
    };
    std::string received;
    // Far more than the bound and every socket buffer between the two ends.
    while (stream.size() < 48u * 1024 * 1024 && countOf(stalledName + " disconnected") == 0) {
        sendBlocks(64);
        // The reader takes everything sent so far in each round, so it never falls behind and only
        // the stalled client can reach the bound.
        received += receive(*reader, stream.size() - received.size());
        ASSERT_EQ(received.size(), stream.size());
    }
    EXPECT_EQ(countOf(stalledName + " disconnected"), 1u);
    // More was sent than the bound lets wait for a single client.
    EXPECT_GT(stream.size(), WriteQueue::kMaxQueuedBytes);
    // Blocks sent after the stalled client was ended still reach the reader whole and in order.
    sendBlocks(8);
    received += receive(*reader, stream.size() - received.size());
    EXPECT_TRUE(received == stream);

    // The stalled client got the stream in order up to where it was ended.
    std::string stalledBytes;
    boost::system::error_code error;
    std::vector<char> chunk(1 << 16);
    // Reads until an error such as eof or a reset ends the stream, gathering whatever the stalled
    // client's buffers still held.
    while (!error) {
        const size_t n = stalled->read_some(boost::asio::buffer(chunk), error);
        stalledBytes.append(chunk.data(), n);
    }
    EXPECT_LT(stalledBytes.size(), stream.size());
    // What it got must be an exact prefix of the stream: no block was skipped or reordered before
    // it was ended.
    EXPECT_TRUE(stream.compare(0, stalledBytes.size(), stalledBytes) == 0);
    server->stop();
}

}  // namespace

#include "web/httpd/SharedBytes.h"

#include "web/httpd/HttpdServer.h"
#include "web/httpd/IoBuffer.h"
#include "web/httpd/NetConnection.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace {

// A connection whose socket's other end the test reads; both ends never block.
struct Wired {
    NetConnection connection;
    int peer = -1;

    explicit Wired(HttpdServer* server) {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
        connection.socket = ends[0];
        peer = ends[1];
        connection.sendBuffer.tally = &server->queuedBytes;
        connection.sendBuffer.skippedTally = &server->takenBytesHeld;
    }
    ~Wired() {
        dropPending(&connection);
        ::close(connection.socket);
        ::close(peer);
    }
    void write(const std::string& text) { bufferAppend(&connection.sendBuffer, text.data(), text.size()); }
    std::string drain() {
        std::string got;
        char bytes[65536];
        for (;;) {
            if (pendingSendBytes(&connection) > 0 && sendPending(&connection) < 0 && errno != EAGAIN) break;
            const ssize_t n = ::recv(peer, bytes, sizeof bytes, 0);
            if (n > 0) got.append(bytes, size_t(n));
            if (n <= 0 && pendingSendBytes(&connection) == 0) break;
        }
        return got;
    }
};

}  // namespace

// One reply queued on three connections: each gets it whole and in its place
// among its own bytes, and the server's sum of waiting bytes holds it once at
// most, then what is left of it to send, until the last connection has sent
// it or closed.
TEST(SharedBytes, OneCopyLeavesInOrderOnEveryConnectionAndCountsOnce) {
    HttpdServer server;
    const int64_t& waiting = server.queuedBytes;
    std::vector<std::unique_ptr<Wired>> wired;
    for (int i = 0; i < 3; ++i) wired.push_back(std::make_unique<Wired>(&server));

    const std::string body(300000, 'r');
    wired[0]->write("head-0 ");
    wired[0]->write(body);
    const int64_t written = waiting;
    const SharedPiece reply = shareSentSince(&wired[0]->connection, 7);
    EXPECT_EQ(waiting, written);
    ASSERT_NE(reply.bytes, nullptr);
    EXPECT_EQ(std::string(reply.bytes->data() + reply.begin, reply.end - reply.begin), body);

    wired[1]->write("head-1 ");
    queueShared(&wired[1]->connection, reply.bytes, reply.begin, reply.end);
    queueShared(&wired[2]->connection, reply.bytes, reply.begin, reply.end);
    wired[1]->write(" tail-1");
    EXPECT_EQ(waiting, written + 7 + 7);
    EXPECT_EQ(pendingSendBytes(&wired[1]->connection), int64_t(7 + body.size() + 7));

    EXPECT_EQ(wired[1]->drain(), "head-1 " + body + " tail-1");
    EXPECT_EQ(wired[0]->drain(), "head-0 " + body);
    EXPECT_EQ(waiting, int64_t(body.size()));  // the third still has all of it to send

    // What the system takes no longer waits, but stays in memory with the rest.
    const int64_t taken = sendPending(&wired[2]->connection);
    ASSERT_GT(taken, 0);
    ASSERT_LT(taken, int64_t(body.size()));
    EXPECT_EQ(waiting, int64_t(body.size()) - taken);
    EXPECT_EQ(waiting + server.takenBytesHeld, int64_t(reply.bytes->size()));
    dropPending(&wired[2]->connection);
    EXPECT_EQ(waiting, 0);
    EXPECT_EQ(server.takenBytesHeld, 0);
}

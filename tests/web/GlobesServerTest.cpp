/*
 * Tests an HTTP server that serves a GlobesTable dump on one path. Each fixture test builds a
 * table on a fixed clock, a server on port 0 with path "table2" and name "XY1", and a counter
 * sink, then starts the server and reads back the port it got. Aircraft go into the table through
 * its update, and a raw-socket TestClient sends requests and compares the reply bytes exactly. The
 * port tests cover a port already taken and the start and stop log lines.
 */
#include "web/GlobesServer.h"

#include "codec/CodecTestSupport.h"
#include "codec/ModesData.h"
#include "core/OwnSocketEnd.h"
#include "routing/CounterSink.h"
#include "routing/GlobesTable.h"
#include "web/httpd/HttpdTestSupport.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

namespace {

// The fixed clock reads this time, and addAircraft stamps each message two seconds before it.
constexpr int32_t kNow = 1700000000;

// The chunk size is hex: 12 is 18, the length of "Invalid table name".
const char* const kInvalidTableReply =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
    "12\r\nInvalid table name\r\n0\r\n\r\n";

// An empty body still gets a header, "Content-Length: 0".
std::string tableReply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Keeps the output bytes the server counts.
struct OutputBytes : CounterSink {
    // Fails the test if the server reports any counter but output bytes.
    void addCounter(int32_t id, uint64_t amount) override {
        EXPECT_EQ(id, CounterSink::kOutputBytes);
        total += amount;
    }
    std::atomic<uint64_t> total{0};
};

struct GlobesServerTest : ::testing::Test {
    GlobesServerTest() {
        server.setCounters(&counted);
        // The server is started before listeningPort is read, so the fixture's port is the one
        // actually bound.
        server.start();
        port = uint16_t(server.listeningPort());
    }

    void addAircraft(uint32_t address) {
        auto d = boost::make_shared<ModesData>();
        d->df = 4;
        d->address = address;
        d->altitude = 35000;
        d->set(FieldAltitude);
        d->receiveTime = kNow - 2;
        table.update(d);
    }

    GlobesTable table{[] { return std::chrono::system_clock::from_time_t(kNow); }};
    GlobesServer server{table, 0, "table2", "XY1"};
    OutputBytes counted;
    uint16_t port = 0;
};

}  // namespace

TEST_F(GlobesServerTest, ServesTheTableWithItsLengthTwiceOnOneConnection) {
    ASSERT_NE(port, 0);
    addAircraft(0x4CA123);
    addAircraft(0x010203);
    // The same name the server was given, so this dump should match what it serves.
    const std::string body = table.dump("XY1");
    ASSERT_EQ(body.substr(0, 7), "010203:");
    TestClient client(port);
    client.send("GET /table2 HTTP/1.1\r\nHost: x\r\n\r\n");
    // On HTTP/1.1 the connection stays open, so the test reads exactly the expected length instead
    // of reading to the end.
    EXPECT_EQ(client.read(tableReply(body).size()), tableReply(body));
    // The second reply follows the first's body with nothing between.
    client.send("GET /table2 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.read(tableReply(body).size()), tableReply(body));
    // Only body bytes are counted, not headers: two replies count 2 × body.size().
    EXPECT_EQ(counted.total, 2 * body.size());
}

TEST_F(GlobesServerTest, AnEmptyTableHasALengthOfZero) {
    TestClient client(port);
    client.send("GET /table2 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(client.readToEnd(), tableReply(""));
    // An HTTP/1.0 request makes the server close after its reply.
    EXPECT_TRUE(client.closedByServer);
}

TEST_F(GlobesServerTest, SendsTheTableWithoutWaitingForTheClientsAcknowledgement) {
    TestClient client(port);
    client.send("GET /table2 HTTP/1.1\r\n\r\n");
    ASSERT_EQ(client.read(tableReply("").size()), tableReply(""));
    const int accepted = ownSocketEndOf(client.fd());
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(sendsAtOnce(accepted));
}

TEST_F(GlobesServerTest, AnythingButAGetOfTheTableIsForbidden) {
    addAircraft(0x4CA123);
    // A trailing slash, other casing, another path, POST and HEAD are all refused.
    const char* const requests[] = {
        "GET /table2/ HTTP/1.1\r\n\r\n", "GET /TABLE2 HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\n\r\n",        "POST /table2 HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
        "HEAD /table2 HTTP/1.1\r\n\r\n",
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        TestClient client(port);
        client.send(request);
        EXPECT_EQ(client.read(std::strlen(kInvalidTableReply)), kInvalidTableReply);
    }
    // Refused replies add nothing to the output counter.
    EXPECT_EQ(counted.total, 0u);
}

TEST_F(GlobesServerTest, TheLibraryAnswersAnUnknownVersion) {
    TestClient client(port);
    client.send("GET /table2 HTTP/2.0\r\n\r\n");
    const std::string reply = client.readToEnd();
    EXPECT_EQ(reply.substr(0, 30), "HTTP/1.1 505 Server Error\r\nCon");
}

TEST(GlobesServerPortTest, APortTakenLeavesTheServiceOffAndIsLogged) {
    GlobesTable table;
    GlobesServer first(table, 0, "t", "A");
    first.start();
    const uint32_t taken = first.listeningPort();
    ASSERT_NE(taken, 0u);
    LogCapture log;
    {
        // Asks for the port the first server holds, so its start fails and its port reads 0.
        GlobesServer second(table, taken, "t", "B");
        second.start();
        EXPECT_EQ(second.listeningPort(), 0u);
        second.stop();
        // Stopping twice, then destroying, still logs a single "stopped" line.
        second.stop();
    }
    // The log name shows the requested port, the path and the name.
    const std::string name = "GlobeS(" + std::to_string(taken) + ":t:B)";
    const std::vector<std::string> expected = {"Error set listening_port", name + " stopped"};
    EXPECT_EQ(log.lines(), expected);
    // The first one still serves.
    TestClient client{uint16_t(taken)};
    client.send("GET /t HTTP/1.0\r\n\r\n");
    EXPECT_EQ(client.readToEnd(), tableReply(""));
}

TEST(GlobesServerPortTest, LogsItsStartAndStop) {
    GlobesTable table;
    LogCapture log;
    {
        GlobesServer server(table, 0, "table2", "XY1");
        server.start();
    }
    // The name keeps the configured 0, not the port that was bound.
    const std::vector<std::string> expected = {"GlobeS(0:table2:XY1) started", "GlobeS(0:table2:XY1) stopped"};
    EXPECT_EQ(log.lines(), expected);
}

#include "web/httpd/HttpdTestSupport.h"

#include "core/LogCapture.h"
#include "core/Logger.h"
#include "core/OwnSocketEnd.h"
#include "web/httpd/NetConnection.h"
#include "web/httpd/SharedBytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <vector>

namespace {

// What a handler saw of one request.
struct SeenRequest {
    std::string method, uri, version, query, body;
    bool hasQuery = false;
    bool keepAlive = false;
};

// Answers every request with its path as a chunked text body, and records it;
// a path that begins "/hold" is recorded and never answered, so that its
// connection keeps waiting for its reply.
class EchoPath {
public:
    HttpdResult operator()(HttpdConnection* connection, HttpdEvent event) {
        if (event != HttpdEvent::Request) {
            return HttpdResult::NotHandled;
        }
        SeenRequest seen;
        seen.method = connection->requestMethod;
        seen.uri = connection->uri;
        seen.version = connection->httpVersion;
        seen.hasQuery = connection->queryString != nullptr;
        seen.query = seen.hasQuery ? connection->queryString : "";
        seen.body.assign(connection->content, connection->contentLength);
        seen.keepAlive = shouldKeepAlive(connection);
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->requests.push_back(seen);
        }
        if (seen.uri.compare(0, 5, "/hold") == 0) {
            return HttpdResult::More;
        }
        sendHeader(connection, "Content-Type", "text/plain");
        printfData(connection, "%s", connection->uri);
        return HttpdResult::Done;
    }

    struct State {
        std::mutex mutex;
        std::vector<SeenRequest> requests;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    std::vector<SeenRequest> requests() const {
        std::lock_guard<std::mutex> lock(state->mutex);
        return state->requests;
    }

    // Whether `count` requests have reached the handler within ten seconds.
    bool waitForRequests(size_t count) const {
        return waitUntil([&] { return requests().size() >= count; });
    }
};

TEST(HttpdServer, ServesKeptAliveRequestsOneAfterAnother) {
    EchoPath echo;
    TestServer server(echo);
    ASSERT_NE(server.port, 0);
    TestClient client(server.port);
    ASSERT_TRUE(client.connected);

    client.send("GET /table HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.read(chunkedReply("/table").size()), chunkedReply("/table"));
    client.send("GET /a%20b?x=%20 HTTP/1.1\r\nHost: here\r\n\r\n");
    EXPECT_EQ(client.read(chunkedReply("/a b").size()), chunkedReply("/a b"));

    const auto seen = echo.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].uri, "/table");
    EXPECT_EQ(seen[0].version, "1.1");
    EXPECT_FALSE(seen[0].hasQuery);
    EXPECT_TRUE(seen[0].keepAlive);
    EXPECT_EQ(seen[1].uri, "/a b");
    EXPECT_EQ(seen[1].query, "x=%20");
}

TEST(HttpdServer, SendsEachReplyWithoutWaitingForTheClientsAcknowledgement) {
    EchoPath echo;
    TestServer server(echo);
    TestClient client(server.port);
    client.send("GET /a HTTP/1.1\r\n\r\n");
    ASSERT_EQ(client.read(chunkedReply("/a").size()), chunkedReply("/a"));
    const int accepted = ownSocketEndOf(client.fd());
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(sendsAtOnce(accepted));
}

TEST(HttpdServer, AnswersPipelinedRequestsInOrder) {
    EchoPath echo;
    TestServer server(echo);
    TestClient client(server.port);
    client.send(
        "GET /one HTTP/1.1\r\n\r\nPOST /two HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /three HTTP/1.1\r\n\r\n");
    const std::string expected = chunkedReply("/one") + chunkedReply("/two") + chunkedReply("/three");
    EXPECT_EQ(client.read(expected.size()), expected);
    const auto seen = echo.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].body, "abc");
    EXPECT_EQ(seen[2].body, "");
}

TEST(HttpdServer, KeepsTheConnectionByVersionAndConnectionHeader) {
    struct Case {
        const char* head;
        bool keep;
    };
    const Case cases[] = {
        {"GET /x HTTP/1.1\r\n\r\n", true},
        {"GET /x HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"GET /x HTTP/1.0\r\n\r\n", false},
        {"GET /x HTTP/1.0\r\nconnection: Keep-Alive\r\n\r\n", true},
        {"POST /x HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true},
    };
    EchoPath echo;
    TestServer server(echo);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        TestClient client(server.port);
        client.send(c.head);
        EXPECT_EQ(client.read(chunkedReply("/x").size()), chunkedReply("/x"));
        if (c.keep) {
            client.send("GET /again HTTP/1.1\r\n\r\n");
            EXPECT_EQ(client.read(chunkedReply("/again").size()), chunkedReply("/again"));
        } else {
            EXPECT_EQ(client.readToEnd(), "");
            EXPECT_TRUE(client.closedByServer);
        }
    }
}

TEST(HttpdServer, WaitsForTheWholeBodyAndSendsContinue) {
    EchoPath echo;
    TestServer server(echo);
    TestClient client(server.port);
    client.send("POST /up HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 10\r\n\r\n");
    EXPECT_EQ(client.read(25), "HTTP/1.1 100 Continue\r\n\r\n");
    client.send("0123");
    client.send("456789");
    EXPECT_EQ(client.read(chunkedReply("/up").size()), chunkedReply("/up"));
    const auto seen = echo.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, "0123456789");
}

namespace {

// A server that the test polls itself, listening on a free port and counting
// one kind of event.
struct EventCounter {
    HttpdEvent event;
    std::atomic<int> count{0};
};

HttpdServer* countingServer(EventCounter& counter) {
    auto onEvent = [](HttpdConnection* connection, HttpdEvent event) {
        auto* counter = static_cast<EventCounter*>(connection->serverParam);
        if (event == counter->event) {
            ++counter->count;
        }
        return HttpdResult::NotHandled;
    };
    HttpdServer* server = mg_create_server(&counter, onEvent);
    if (server != nullptr && setOption(server, "listening_port", "0") != nullptr) {
        destroyServer(&server);
    }
    return server;
}

uint16_t portOf(const HttpdServer* server) {
    return static_cast<uint16_t>(std::stoi(*server->options[OptionListeningPort]));
}

void pollUntilConnected(HttpdServer* server, int connections) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server->connectionCount < connections && std::chrono::steady_clock::now() < deadline) {
        pollServer(server, 10);
    }
}

}  // namespace

std::string errorReply(int status, const char* reason) {
    const std::string body = std::to_string(status) + " " + reason + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nContent-Type: text/plain\r\n\r\n" + body;
}

TEST(HttpdServer, WritesItsOwnRepliesAndCloses) {
    const std::string options =
        "HTTP/1.1 200 OK\r\nAllow: GET, POST, HEAD, CONNECT, PUT, DELETE, OPTIONS, PROPFIND, MKCOL\r\n"
        "DAV: 1\r\n\r\n";
    ASSERT_EQ(options.size(), 99u);
    struct Case {
        std::string request;
        std::string reply;
    };
    const Case cases[] = {
        {"GET /\tx HTTP/1.1\r\n\r\n", errorReply(400, "Bad Request")},
        {"GET x HTTP/1.1\r\n\r\n", errorReply(400, "Bad Request")},
        {"FOO / HTTP/1.1\r\n\r\n", errorReply(400, "Bad Request")},
        {"GET / FTP/1.1\r\n\r\n", errorReply(400, "Bad Request")},
        {"GET /a%00b HTTP/1.1\r\n\r\n", errorReply(400, "Bad Request")},
        {"GET / HTTP/2.0\r\n\r\n", errorReply(505, "Server Error")},
        {"GET /declined HTTP/1.1\r\n\r\n", errorReply(404, "Not Found")},
        {"HEAD /declined HTTP/1.1\r\n\r\n",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 14\r\nContent-Type: text/plain\r\n\r\n"},
        {"OPTIONS * HTTP/1.1\r\n\r\n", options},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", errorReply(400, "Bad Request")},
        {"POST / HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", errorReply(400, "Bad Request")},
        {"POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", errorReply(400, "Bad Request")},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", errorReply(400, "Bad Request")},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\ncontent-length: 2\r\n\r\nab", errorReply(400, "Bad Request")},
        {"POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", errorReply(413, "Request Entity Too Large")},
        {"GET /" + std::string(16400, 'a'), errorReply(413, "Request Entity Too Large")},
    };
    // Declines everything; the library answers.
    TestServer server([](HttpdConnection*, HttpdEvent) { return HttpdResult::NotHandled; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 60));
        TestClient client(server.port);
        client.send(c.request);
        EXPECT_EQ(client.readToEnd(), c.reply);
        EXPECT_TRUE(client.closedByServer);
    }
}

TEST(HttpdServer, RefusesAHeadOverItsLimitButServesOneAtIt) {
    EchoPath echo;
    TestServer server(echo);
    const std::string start = "GET /h HTTP/1.1\r\nX: ";
    const std::string end = "\r\n\r\n";
    const std::string atLimit = start + std::string(kMaxHeadBytes - start.size() - end.size(), 'v') + end;
    ASSERT_EQ(atLimit.size(), static_cast<size_t>(kMaxHeadBytes));
    TestClient fits(server.port);
    fits.send(atLimit);
    EXPECT_EQ(fits.read(chunkedReply("/h").size()), chunkedReply("/h"));

    TestClient over(server.port);
    over.send(std::string(atLimit, 0, atLimit.size() - end.size()) + "vvvvv");  // 16385 bytes, no end yet
    EXPECT_EQ(over.readToEnd(), errorReply(413, "Request Entity Too Large"));
}

TEST(HttpdServer, AcceptsARepeatedEqualContentLength) {
    EchoPath echo;
    TestServer server(echo);
    TestClient client(server.port);
    client.send("POST /same HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 02\r\n\r\nok");
    EXPECT_EQ(client.read(chunkedReply("/same").size()), chunkedReply("/same"));
}

TEST(HttpdServer, LetsTheHandlerClaimAnErrorReply) {
    std::atomic<int> status{0};
    TestServer server([&status](HttpdConnection* connection, HttpdEvent event) {
        if (event != HttpdEvent::HttpError) {
            return HttpdResult::NotHandled;
        }
        status = connection->statusCode;
        connPrintf(connection, "HTTP/1.1 %d Mine\r\n\r\n", connection->statusCode);
        return HttpdResult::Done;
    });
    TestClient client(server.port);
    client.send("GET / HTTP/3\r\n\r\n");
    EXPECT_EQ(client.readToEnd(), "HTTP/1.1 505 Mine\r\n\r\n");
    EXPECT_EQ(status, 505);
}

// A handler that writes its reply with the given function and answers Done.
TestServer::Handler replyWith(std::function<void(HttpdConnection*)> write) {
    return [write](HttpdConnection* connection, HttpdEvent event) {
        if (event != HttpdEvent::Request) {
            return HttpdResult::NotHandled;
        }
        write(connection);
        return HttpdResult::Done;
    };
}

TEST(HttpdServer, FramesChunkedAndPlainBodies) {
    struct Case {
        const char* name;
        std::function<void(HttpdConnection*)> write;
        std::string reply;
    };
    const Case cases[] = {
        {"one chunk",
         [](HttpdConnection* c) {
             beginChunkedBody(c);
             writeChunk(c->netConnection, "0123456789abcdefg", 17);
         },
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n11\r\n0123456789abcdefg\r\n0\r\n\r\n"},
        {"own header block",
         [](HttpdConnection* c) {
             sendStatus(c, 200);
             sendHeader(c, "Content-Length", "2");
             bufferAppend(&c->netConnection->sendBuffer, "\r\nhi", 4);
         },
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"},
        {"empty body through sendData",
         [](HttpdConnection* c) {
             sendStatus(c, 204);
             sendData(c, "", 0);
         },
         "HTTP/1.1 204 No Content\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"empty printfData", [](HttpdConnection* c) { printfData(c, "%s", ""); },
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"status written once",
         [](HttpdConnection* c) {
             sendStatus(c, 403);
             sendStatus(c, 200);
             sendHeader(c, "A", "b");
             sendData(c, "x", 1);
         },
         "HTTP/1.1 403 Forbidden\r\nA: b\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server(replyWith(c.write));
        TestClient client(server.port);
        // Twice on one connection: the second reply follows the first with nothing between.
        client.send("GET /1 HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n");
        EXPECT_EQ(client.read(2 * c.reply.size()), c.reply + c.reply);
    }
}

TEST(HttpdServer, FinishesAReplyFromPollEventsAndCloses) {
    std::atomic<int> requestEvents{0};
    TestServer server([&requestEvents](HttpdConnection* connection, HttpdEvent event) {
        if (event == HttpdEvent::Request) {
            ++requestEvents;
            connection->connectionParam = connection;  // marks the reply as pending
            return HttpdResult::More;
        }
        if (event == HttpdEvent::Poll && connection->connectionParam != nullptr) {
            connection->connectionParam = nullptr;
            sendStatus(connection, 200);
            sendHeader(connection, "Content-Length", "0");
            writeChunk(connection->netConnection, nullptr, 0);
            return HttpdResult::Done;
        }
        return HttpdResult::NotHandled;
    });
    TestClient client(server.port);
    client.send("GET /later HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.readToEnd(),
              "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
    EXPECT_TRUE(client.closedByServer);
    EXPECT_EQ(requestEvents, 1);
}

// A request that arrives while the reply to the one before is pending stays
// buffered: it never reaches the handler, nor gets a reply in the middle of the
// pending one; the pending reply completes and the connection closes.
TEST(HttpdServer, LeavesARequestBufferedWhileAReplyIsPending) {
    std::atomic<int> requestEvents{0};
    TestServer server([&requestEvents](HttpdConnection* connection, HttpdEvent event) {
        if (event == HttpdEvent::Request) {
            ++requestEvents;
            connection->connectionParam = connection;
            return HttpdResult::More;
        }
        NetConnection* net = connection->netConnection;
        // Answers once the second request sits in the receive buffer.
        if (event == HttpdEvent::Poll && connection->connectionParam != nullptr && net->receiveBuffer.length >= 20) {
            connection->connectionParam = nullptr;
            sendStatus(connection, 200);
            printfData(connection, "%s", "late");
            writeChunk(net, nullptr, 0);
            return HttpdResult::Done;
        }
        return HttpdResult::NotHandled;
    });
    TestClient client(server.port);
    client.send("GET /first HTTP/1.1\r\n\r\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (requestEvents == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    client.send("GET /second HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.readToEnd(), "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nlate\r\n0\r\n\r\n");
    EXPECT_TRUE(client.closedByServer);
    EXPECT_EQ(requestEvents, 1);
}

// The last pass of destroyServer sends what is queued but reads nothing: the
// owner, being torn down, gets no new request.
TEST(HttpdServer, HandsNoRequestToItsHandlerWhileBeingDestroyed) {
    EventCounter requests{HttpdEvent::Request};
    HttpdServer* server = countingServer(requests);
    ASSERT_NE(server, nullptr);
    TestClient client(portOf(server));
    pollUntilConnected(server, 1);
    client.send("GET / HTTP/1.1\r\n\r\n");
    pollfd readable{server->connections->socket, POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 10000), 1);
    destroyServer(&server);
    EXPECT_EQ(requests.count, 0);
    // Closed with the request unread, which the peer sees as a reset.
    EXPECT_EQ(client.readToEnd(), "");
}

TEST(HttpdServer, ClosesIdleConnections) {
    HttpdSettings settings;
    settings.idleLimit = std::chrono::milliseconds(100);
    TestServer server([](HttpdConnection*, HttpdEvent) { return HttpdResult::NotHandled; }, settings);
    TestClient silent(server.port);
    EXPECT_TRUE(silent.waitForClose());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.closeEvents == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(server.closeEvents, 1);
}

TEST(HttpdServer, KeepsAConnectionThatSendsNowAndThen) {
    HttpdSettings settings;
    settings.idleLimit = std::chrono::milliseconds(400);
    EchoPath echo;
    TestServer server(echo, settings);
    TestClient client(server.port);
    // A head trickling in a byte every 50 ms outlasts the idle limit several times.
    const std::string request = "GET /slow HTTP/1.1\r\n\r\n";
    for (char byte : request) {
        client.send(std::string(1, byte));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(client.read(chunkedReply("/slow").size()), chunkedReply("/slow"));
}

// Every place taken by a client waiting for its reply: a new client is closed
// at once, until a place is free again.
TEST(HttpdServer, ClosesConnectionsBeyondItsLimit) {
    HttpdSettings settings;
    settings.maxConnections = 2;
    EchoPath echo;
    TestServer server(echo, settings);
    TestClient first(server.port);
    TestClient second(server.port);
    first.send("GET /hold1 HTTP/1.1\r\n\r\n");
    second.send("GET /hold2 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(echo.waitForRequests(2));
    TestClient third(server.port);
    EXPECT_TRUE(third.waitForClose());
    first.close();
    // A place is free again once the first has gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool served = false;
    while (!served && std::chrono::steady_clock::now() < deadline) {
        TestClient next(server.port);
        next.send("GET /3 HTTP/1.1\r\n\r\n");
        served = next.read(chunkedReply("/3").size()) == chunkedReply("/3");
    }
    EXPECT_TRUE(served);
}

// A head that never ends, a byte at a time well within the idle limit: it is
// ended once its time is up, not kept for as long as the bytes come.
TEST(HttpdServer, EndsARequestHeadThatIsNotWholeInTime) {
    HttpdSettings settings;
    settings.headTimeLimit = std::chrono::milliseconds(300);
    EchoPath echo;
    TestServer server(echo, settings);
    TestClient trickler(server.port);
    trickler.send("GET / HTTP/1.1\r\nX-Pad: ");
    // Bytes keep coming all the while: a server that let them keep the head
    // waiting would never end it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        trickler.send("a");
        ended = trickler.readableWithin(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(trickler.waitForClose());
    EXPECT_TRUE(echo.requests().empty());
}

// Three places, all taken: a kept-alive client between requests, one that
// has sent a head and part of its body, and one that has begun a head. Whether
// the server is full by its own bound or by descriptors at the reserve, a new
// client takes the place of the request begun first, not of the quiet client;
// once no request is unfinished, of a quiet one.
void replacesTheRequestBegunFirst(TestServer& server) {
    TestClient kept(server.port);
    kept.send("GET /k HTTP/1.1\r\n\r\n");
    ASSERT_EQ(kept.read(chunkedReply("/k").size()), chunkedReply("/k"));
    TestClient older(server.port);
    older.send("POST /o HTTP/1.1\r\nContent-Length: 4\r\n\r\nab");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TestClient younger(server.port);
    younger.send("GET /y");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    TestClient newcomer(server.port);
    newcomer.send("GET /n HTTP/1.1\r\n\r\n");
    EXPECT_EQ(newcomer.read(chunkedReply("/n").size()), chunkedReply("/n"));
    EXPECT_TRUE(older.waitForClose());
    younger.send(" HTTP/1.1\r\n\r\n");
    EXPECT_EQ(younger.read(chunkedReply("/y").size()), chunkedReply("/y"));
    kept.send("GET /k2 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(kept.read(chunkedReply("/k2").size()), chunkedReply("/k2"));

    const int closedBefore = server.closeEvents;
    TestClient late(server.port);
    late.send("GET /l HTTP/1.1\r\n\r\n");
    EXPECT_EQ(late.read(chunkedReply("/l").size()), chunkedReply("/l"));
    EXPECT_EQ(server.closeEvents, closedBefore + 1);
}

TEST(HttpdServer, ANewClientTakesThePlaceOfTheRequestBegunFirstAtTheConnectionBound) {
    HttpdSettings settings;
    settings.maxConnections = 3;
    EchoPath echo;
    TestServer server(echo, settings);
    replacesTheRequestBegunFirst(server);
}

TEST(HttpdServer, ServesTwoHundredConnectionsAtOnce) {
    EchoPath echo;
    TestServer server(echo);
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 200; ++i) {
        clients.push_back(std::make_unique<TestClient>(server.port));
        ASSERT_TRUE(clients.back()->connected);
    }
    for (int i = 0; i < 200; ++i) {
        clients[static_cast<size_t>(i)]->send("GET /" + std::to_string(i) + " HTTP/1.1\r\n\r\n");
    }
    for (int i = 0; i < 200; ++i) {
        const std::string expected = chunkedReply("/" + std::to_string(i));
        ASSERT_EQ(clients[static_cast<size_t>(i)]->read(expected.size()), expected);
    }
}

// A burst of clients that connect at once is taken in by one pass: a client
// behind the burst waits for no pass of each one, or of each few, before it.
TEST(HttpdServer, TakesInABurstOfClientsInOnePass) {
    EventCounter counter{HttpdEvent::Close};
    HttpdServer* server = countingServer(counter);
    ASSERT_NE(server, nullptr);
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 200; ++i) {
        clients.push_back(std::make_unique<TestClient>(portOf(server)));
        ASSERT_TRUE(clients.back()->connected);
    }
    pollServer(server, 1000);
    EXPECT_EQ(server->connectionCount, 200);
    destroyServer(&server);
}

TEST(HttpdServer, SurvivesAClientThatResetsDuringALargeReply) {
    const std::string big(4 * 1024 * 1024, 'z');
    TestServer server(replyWith([&big](HttpdConnection* c) { sendData(c, big.data(), big.size()); }));
    {
        TestClient rude(server.port);
        rude.send("GET /big HTTP/1.1\r\n\r\n");
        rude.read(100);
        linger reset{1, 0};
        setsockopt(rude.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    TestClient polite(server.port);
    polite.send("GET /big HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_GT(polite.readToEnd().size(), big.size());
}

TEST(HttpdServer, GivesEveryOpenConnectionItsCloseAtDestruction) {
    EventCounter closes{HttpdEvent::Close};
    HttpdServer* server = countingServer(closes);
    ASSERT_NE(server, nullptr);
    TestClient a(portOf(server));
    TestClient b(portOf(server));
    pollUntilConnected(server, 2);
    EXPECT_EQ(pollServer(server, 0), 2);
    // No socket of the server outlives it in a child process.
    for (int fd : {server->listeningSocket, server->wakeupSockets[0], server->wakeupSockets[1],
                   server->connections->socket, server->connections->next->socket}) {
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
    }
    destroyServer(&server);
    EXPECT_EQ(server, nullptr);
    EXPECT_EQ(closes.count, 2);
    EXPECT_TRUE(a.waitForClose());
}

TEST(HttpdServer, SetsItsOptions) {
    HttpdServer* server = mg_create_server(nullptr, nullptr);
    ASSERT_NE(server, nullptr);
    EXPECT_STREQ(setOption(server, "no_such", "1"), "No such option");
    EXPECT_EQ(setOption(server, "document_root", "/tmp"), nullptr);
    EXPECT_EQ(*server->options[OptionIndexFiles], "index.html,index.htm,index.shtml,index.cgi,index.php,index.lp");
    for (const char* bad : {"65536", "70000", "", "http", "-1", "1.2.3:80", "127.0.0.1:99999"}) {
        SCOPED_TRACE(bad);
        EXPECT_STREQ(setOption(server, "listening_port", bad), "Cannot bind to port");
        EXPECT_EQ(server->listeningSocket, -1);
    }
    ASSERT_EQ(setOption(server, "listening_port", "127.0.0.1:0"), nullptr);
    EXPECT_STREQ(server->localAddress, "127.0.0.1");
    ASSERT_EQ(setOption(server, "listening_port", "0"), nullptr);
    EXPECT_STREQ(server->localAddress, "0.0.0.0");
    const std::string port = *server->options[OptionListeningPort];
    EXPECT_NE(port, "0");
    EXPECT_EQ(ntohs(server->listeningAddress.sin_port), std::stoi(port));

    // A port already listened on cannot be bound again.
    HttpdServer* other = mg_create_server(nullptr, nullptr);
    EXPECT_STREQ(setOption(other, "listening_port", port.c_str()), "Cannot bind to port");
    EXPECT_EQ(pollServer(other, 0), 0);
    destroyServer(&other);
    destroyServer(&server);
    destroyServer(&server);  // harmless on a null server
}

TEST(HttpdServer, WakesAWaitingPollAndEchoesTheByte) {
    HttpdServer* server = mg_create_server(nullptr, nullptr);
    ASSERT_NE(server, nullptr);
    // Nothing to watch: the pass waits on the wake-up pair instead of returning at once.
    auto pass = std::async(std::launch::async, [server] { return pollServer(server, 60000); });
    const char byte = 'w';
    ASSERT_EQ(::send(server->wakeupSockets[0], &byte, 1, MSG_NOSIGNAL), 1);
    ASSERT_EQ(pass.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    pollfd echo{server->wakeupSockets[0], POLLIN, 0};
    ASSERT_EQ(::poll(&echo, 1, 10000), 1);
    char back = 0;
    EXPECT_EQ(::recv(server->wakeupSockets[0], &back, 1, 0), 1);
    EXPECT_EQ(back, 'w');
    destroyServer(&server);
}

// Pipelined requests whose replies the client does not read.

// Answers every request with its path followed by a body of `size` bytes, and
// counts the requests. On the poll thread it notes the most that waited in the
// server's send buffers right after a reply was made.
struct PaddedReplies {
    explicit PaddedReplies(size_t size) : padding(size, 'p') {}

    TestServer::Handler handler() {
        return [this](HttpdConnection* connection, HttpdEvent event) {
            if (event != HttpdEvent::Request) {
                return HttpdResult::NotHandled;
            }
            ++handled;
            this->connection = connection->netConnection;
            const std::string body = std::string(connection->uri) + "\n" + padding;
            sendData(connection, body.data(), body.size());
            const int64_t queued = connection->netConnection->server->queuedBytes;
            if (queued > mostQueued) {
                mostQueued = queued;
            }
            return HttpdResult::Done;
        };
    }

    std::string reply(const std::string& path) const { return chunkedBody(path + "\n" + padding); }

    static std::string chunkedBody(const std::string& body) {
        char size[16];
        std::snprintf(size, sizeof size, "%zX", body.size());
        return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + body +
               "\r\n0\r\n\r\n";
    }

    const std::string padding;
    std::atomic<int> handled{0};
    std::atomic<int64_t> mostQueued{0};
    // The connection of the last request, for a test that polls the server
    // itself, until the server closes it.
    NetConnection* connection = nullptr;
};

// A server of the library that the test polls itself, on a free port, with
// the test's handler, counting the connections it closed.
class PolledServer {
public:
    PolledServer(TestServer::Handler handler, const HttpdSettings& settings) : handler_(std::move(handler)) {
        server_ = mg_create_server(this, &PolledServer::onEvent, settings);
        if (server_ != nullptr && setOption(server_, "listening_port", "0") != nullptr) {
            destroyServer(&server_);
        }
    }
    ~PolledServer() { destroyServer(&server_); }

    HttpdServer* get() const { return server_; }
    uint16_t port() const { return static_cast<uint16_t>(std::stoi(*server_->options[OptionListeningPort])); }

    int closes = 0;

private:
    static HttpdResult onEvent(HttpdConnection* connection, HttpdEvent event) {
        auto* self = static_cast<PolledServer*>(connection->serverParam);
        self->closes += event == HttpdEvent::Close ? 1 : 0;
        return self->handler_(connection, event);
    }

    TestServer::Handler handler_;
    HttpdServer* server_ = nullptr;
};

// Whether the server has closed `count` connections within ten seconds.
bool closeEventsReach(const TestServer& server, int count) {
    return waitUntil([&] { return server.closeEvents >= count; });
}

std::string pipelined(const std::string& prefix, int count) {
    std::string requests;
    for (int i = 0; i < count; ++i) {
        requests += "GET /" + prefix + std::to_string(i) + " HTTP/1.1\r\n\r\n";
    }
    return requests;
}

// A client that sends a thousand requests in one write and never reads: the
// server makes replies only until about a mebibyte of them waits (beyond what
// the system's socket buffers take, a few mebibytes), not all thousand
// (250 MiB).
TEST(HttpdServer, MakesNoMoreRepliesThanANonReadingClientHolds) {
    PaddedReplies replies(256 * 1024);
    TestServer server(replies.handler());
    TestClient client(server.port, 4096);
    client.send(pipelined("r", 1000));
    const int handled = settledCount(replies.handled);
    EXPECT_GT(handled, 0);
    EXPECT_LT(handled, 500);
}

TEST(HttpdServer, KeepsWhatWaitsForOneConnectionWithinItsBound) {
    PaddedReplies replies(256 * 1024);
    TestServer server(replies.handler());
    TestClient client(server.port, 4096);
    client.send(pipelined("r", 1000));
    settledCount(replies.handled);
    // The bound, and the one reply that went past it.
    EXPECT_GT(replies.mostQueued, kMaxQueuedReplyBytes);
    EXPECT_LE(replies.mostQueued, kMaxQueuedReplyBytes + static_cast<int64_t>(replies.reply("/r999").size()));
}

// A thousand pipelined requests whose replies (64 MiB in all) pass every bound
// many times over: a client that reads gets every reply, whole and in order.
TEST(HttpdServer, AReadingClientGetsEveryPipelinedReplyInOrder) {
    PaddedReplies replies(64 * 1024);
    TestServer server(replies.handler());
    TestClient client(server.port);
    client.send(pipelined("r", 1000));
    for (int i = 0; i < 1000; ++i) {
        const std::string expected = replies.reply("/r" + std::to_string(i));
        ASSERT_EQ(client.read(expected.size()), expected) << i;
    }
    EXPECT_EQ(replies.handled, 1000);
}

// Many clients that do not read: what waits over all of them stays within the
// server's bound and one reply for each client that held nothing when it
// asked, however many requests they sent.
TEST(HttpdServer, KeepsWhatWaitsOverAllConnectionsWithinTheServersBound) {
    HttpdSettings settings;
    settings.maxServerQueuedBytes = 2 * 1024 * 1024;
    PaddedReplies replies(256 * 1024);
    TestServer server(replies.handler(), settings);
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<TestClient>(server.port, 4096));
        clients.back()->send(pipelined("c" + std::to_string(i) + "-", 200));
    }
    const int handled = settledCount(replies.handled);
    EXPECT_LT(handled, 8 * 200);
    EXPECT_GT(replies.mostQueued, settings.maxServerQueuedBytes);
    EXPECT_LE(replies.mostQueued,
              settings.maxServerQueuedBytes + 8 * static_cast<int64_t>(replies.reply("/c7-199").size()));
}

// Clients that each ask once for a large shared reply and never read: the
// replies in memory (whole while any part of them waits) stay within the
// server's bound and one reply; the stalled holders go, and every request is
// served in the end.
TEST(HttpdServer, KeepsTheMemoryOfSharedRepliesWithinTheServersBound) {
    HttpdSettings settings;
    settings.maxServerHeldBytes = 16 * 1024 * 1024;
    settings.stalledAtBoundLimit = std::chrono::milliseconds(300);
    const std::string body(8 * 1024 * 1024, 'h');
    std::atomic<int> handled{0};
    std::atomic<int64_t> mostHeld{0};
    TestServer server(
        [&](HttpdConnection* connection, HttpdEvent event) {
            if (event != HttpdEvent::Request) {
                return HttpdResult::NotHandled;
            }
            ++handled;
            sendData(connection, body.data(), body.size());
            shareSentSince(connection->netConnection, 0);
            const HttpdServer* s = connection->netConnection->server;
            mostHeld = std::max<int64_t>(mostHeld, s->queuedBytes + s->takenBytesHeld);
            return HttpdResult::Done;
        },
        settings);
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<TestClient>(server.port, 4096));
        clients.back()->send("GET /f HTTP/1.1\r\n\r\n");
    }
    EXPECT_LT(settledCount(handled, std::chrono::milliseconds(100)), 8);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (handled < 8 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(handled, 8);
    EXPECT_LE(mostHeld, settings.maxServerHeldBytes + static_cast<int64_t>(body.size()) + 1024);
}

// A client that never reads, its replies past the server's bound, holds back
// itself and no other client: another is answered at once. Stalled at the
// bound, it is then closed.
TEST(HttpdServer, AClientThatNeverReadsHoldsBackNoOtherClient) {
    HttpdSettings settings;
    settings.maxServerQueuedBytes = 64 * 1024;
    settings.stalledAtBoundLimit = std::chrono::seconds(2);
    PaddedReplies replies(64 * 1024);
    TestServer server(replies.handler(), settings);
    TestClient stuck(server.port, 4096);
    stuck.send(pipelined("s", 500));
    settledCount(replies.handled, std::chrono::milliseconds(100));
    TestClient waiting(server.port);
    waiting.send("GET /w HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waiting.readableWithin(std::chrono::seconds(10)));
    EXPECT_EQ(waiting.read(replies.reply("/w").size()), replies.reply("/w"));
    EXPECT_EQ(server.closeEvents, 0);
    EXPECT_TRUE(closeEventsReach(server, 1));
}

// A client that stops reading in the middle of its reply is closed once the
// reply has taken no byte for the stall limit, long before the idle limit, and
// what the system still held for it is dropped with a reset rather than sent
// on; a client that reads slowly, a little at a time, gets its reply whole.
TEST(HttpdServer, ClosesAConnectionWhoseReplyStopsLeaving) {
    HttpdSettings settings;
    settings.stalledReplyLimit = std::chrono::milliseconds(300);
    PaddedReplies replies(8 * 1024 * 1024);
    TestServer server(replies.handler(), settings);
    TestClient stopped(server.port, 4096);
    stopped.send("GET /s HTTP/1.1\r\n\r\n");
    TestClient slow(server.port, 4096);
    slow.send("GET /r HTTP/1.1\r\n\r\n");
    const std::string expected = replies.reply("/r");
    std::string got;
    const auto begin = std::chrono::steady_clock::now();
    while (got.size() < expected.size()) {
        const std::string piece = slow.read(std::min<size_t>(256 * 1024, expected.size() - got.size()));
        if (piece.empty()) break;
        got += piece;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(300));
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    ASSERT_TRUE(closeEventsReach(server, 1));
    EXPECT_LT(stopped.readToEnd().size(), replies.reply("/s").size());
    EXPECT_TRUE(stopped.resetByServer);
    EXPECT_EQ(server.closeEvents, 1);
}

// A client that never reads, whether it pipelined many requests or asked for
// one large reply, is reset once it has taken none of its replies for the
// stall limit (the system having room for more of them now and then, or
// not), and the reset is logged under the server's name.
TEST(HttpdServer, ResetsAndLogsAClientThatTakesNoneOfItsRepliesForTheStallLimit) {
    struct Case {
        const char* what;
        size_t replySize;
        int requests;
    };
    const Case cases[] = {
        {"pipelined requests", 64 * 1024, 400},
        {"one large reply", 8 * 1024 * 1024, 1},
    };
    constexpr std::chrono::milliseconds kLimit(3000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        HttpdSettings settings;
        settings.stalledReplyLimit = kLimit;
        settings.name = "web(8080)";
        PaddedReplies replies(c.replySize);
        PolledServer server(replies.handler(), settings);
        ASSERT_NE(server.get(), nullptr);
        TestClient client(server.port(), 4096);
        client.send(pipelined("r", c.requests));
        // The test makes the passes itself and reads the connection's clock
        // after each. It may start again while the client's system fills its
        // receive buffer, at once; once it has run a while, the system taking
        // more of the replies is not the client taking any.
        int64_t start = -1;
        int64_t ranMs = 0;
        bool startedAgainLate = false;
        const auto deadline = std::chrono::steady_clock::now() + 10 * kLimit;
        while (server.closes == 0 && std::chrono::steady_clock::now() < deadline) {
            pollServer(server.get(), 10);
            const int64_t nowMs = httpdNowMs();
            const int64_t stalledMs =
                server.closes == 0 && replies.connection != nullptr ? replies.connection->stall.stalledMs(nowMs) : 0;
            if (stalledMs > 0) {
                startedAgainLate = startedAgainLate || (start >= 0 && nowMs - stalledMs != start && ranMs > 1000);
                start = nowMs - stalledMs;
                ranMs = stalledMs;
            }
        }
        ASSERT_EQ(server.closes, 1);
        EXPECT_FALSE(startedAgainLate);
        EXPECT_GT(ranMs, 1000);
        client.readToEnd();
        EXPECT_TRUE(client.resetByServer);
        EXPECT_EQ(log.count("web(8080): reset a client that stopped taking its replies"), 1u);
    }
}

// A system that will not say what it holds for a client (the query fails):
// the server says so once, and judges its clients by what waits for them in
// the server. One that stops reading is reset at the stall limit; one that
// reads gets its reply whole.
TEST(HttpdServer, JudgesItsClientsByWhatWaitsInTheServerWhenTheSystemWillNotSay) {
    LogCapture log;
    HttpdSettings settings;
    settings.stalledReplyLimit = std::chrono::milliseconds(500);
    settings.name = "web(8080)";
    settings.heldBySystem = [](int) -> int64_t {
        errno = ENOTTY;
        return -1;
    };
    PaddedReplies replies(8 * 1024 * 1024);
    TestServer server(replies.handler(), settings);
    TestClient stopped(server.port, 4096);
    stopped.send("GET /s HTTP/1.1\r\n\r\n");
    TestClient reader(server.port);
    reader.send("GET /r HTTP/1.1\r\n\r\n");
    const std::string expected = replies.reply("/r");
    EXPECT_TRUE(reader.read(expected.size()) == expected);
    ASSERT_TRUE(closeEventsReach(server, 1));
    stopped.readToEnd();
    EXPECT_TRUE(stopped.resetByServer);
    EXPECT_EQ(server.closeEvents, 1);
    EXPECT_EQ(log.count("web(8080): reset a client that stopped taking its replies"), 1u);
    EXPECT_EQ(log.count("web(8080): the system does not say what it holds for a client (Inappropriate ioctl for "
                        "device); clients are judged by what waits in the server"),
              1u);
}

// A client whose replies have all gone to the system, none taken, while its
// next request waits for another client's large reply to leave: it is reset
// at the stall limit like any client that stopped taking its replies, though
// the server holds nothing for it itself.
TEST(HttpdServer, ResetsAClientWhoseRepliesAllSitInTheSystemWhileItsRequestWaits) {
    HttpdSettings settings;
    settings.stalledReplyLimit = std::chrono::seconds(1);
    settings.stalledAtBoundLimit = std::chrono::seconds(60);
    settings.maxServerHeldBytes = 1024 * 1024;
    const std::string small(64 * 1024, 's');
    const std::string large(32 * 1024 * 1024, 'l');
    std::atomic<int> handled{0};
    TestServer server(replyWith([&](HttpdConnection* c) {
                          ++handled;
                          const std::string& body = std::strcmp(c->uri, "/large") == 0 ? large : small;
                          sendData(c, body.data(), body.size());
                      }),
                      settings);
    TestClient stopped(server.port, 4096);
    stopped.send("GET /small HTTP/1.1\r\n\r\n");
    ASSERT_EQ(settledCount(handled, std::chrono::milliseconds(100)), 1);
    // A client that reads slowly and steadily keeps the server past its bound
    // for as long as the test takes.
    TestClient slow(server.port, 64 * 1024);
    slow.send("GET /large HTTP/1.1\r\n\r\n");
    ASSERT_EQ(settledCount(handled, std::chrono::milliseconds(100)), 2);
    stopped.send("GET /held HTTP/1.1\r\n\r\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.closeEvents == 0 && std::chrono::steady_clock::now() < deadline) {
        slow.read(4096);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(handled, 2);
    ASSERT_EQ(server.closeEvents, 1);
    stopped.readToEnd();
    EXPECT_TRUE(stopped.resetByServer);
}

// Past the server's bound, of the clients that have stopped reading the one
// holding the most is closed (reset); the rest, within the bound again, stay.
TEST(HttpdServer, AtItsBoundClosesTheStalledClientHoldingTheMost) {
    HttpdSettings settings;
    settings.maxServerQueuedBytes = 4 * 1024 * 1024;
    settings.stalledAtBoundLimit = std::chrono::milliseconds(200);
    const std::string big(24 * 1024 * 1024, 'b');
    const std::string small(1024 * 1024, 's');
    TestServer server(replyWith([&](HttpdConnection* c) {
                          const std::string& body = std::strcmp(c->uri, "/big") == 0 ? big : small;
                          sendData(c, body.data(), body.size());
                      }),
                      settings);
    TestClient holdsMost(server.port, 4096);
    holdsMost.send("GET /big HTTP/1.1\r\n\r\n");
    TestClient holdsLess(server.port, 4096);
    holdsLess.send("GET /small HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(closeEventsReach(server, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(server.closeEvents, 1);
    EXPECT_LT(holdsMost.readToEnd().size(), big.size());
    EXPECT_TRUE(holdsMost.resetByServer);
    EXPECT_EQ(holdsLess.read(small.size()).size(), small.size());
}

// The client sends its requests and stops sending (half-closes): the replies
// that wait for room still come, every one of them.
TEST(HttpdServer, AnswersEveryRequestOfAClientThatHalfCloses) {
    PaddedReplies replies(64 * 1024);
    TestServer server(replies.handler());
    TestClient client(server.port);
    client.send(pipelined("h", 100));
    ::shutdown(client.fd(), SHUT_WR);
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        expected += replies.reply("/h" + std::to_string(i));
    }
    EXPECT_EQ(client.readToEnd(), expected);
    EXPECT_TRUE(client.closedByServer);
}

// Descriptors kept for the rest of the program.

// Sets the soft descriptor limit for the life of the object.
class SoftDescriptorLimit {
public:
    explicit SoftDescriptorLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ok = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~SoftDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    bool ok = false;

private:
    rlimit saved_{};
};

int lowestFreeDescriptor() {
    const int fd = ::dup(0);
    ::close(fd);
    return fd;
}

// The number of the `count`th free descriptor, counted from the lowest (the
// process may hold descriptors it inherited anywhere).
int nthFreeDescriptor(int count) {
    std::vector<int> taken;
    for (int i = 0; i < count; ++i) {
        taken.push_back(::dup(0));
    }
    for (int fd : taken) {
        ::close(fd);
    }
    return taken.back();
}

int logLinesContaining(const std::string& text) {
    int count = 0;
    for (const WebLogEntry& entry : Logger::webLogEntries()) {
        count += entry.line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

TEST(HttpdServer, SparesDescriptorsOnlyBelowTheLimitLessTheReserve) {
    const int probe = ::dup(0);
    const int lowest = lowestFreeDescriptor();
    SoftDescriptorLimit limit(static_cast<rlim_t>(lowest + 10));
    ASSERT_TRUE(limit.ok);
    EXPECT_TRUE(descriptorsToSpare(probe, 9));
    EXPECT_FALSE(descriptorsToSpare(probe, 10));
    EXPECT_FALSE(descriptorsToSpare(probe, 64));
    ::close(probe);
}

// With six descriptors free below the usual reserve of 64 under the soft
// limit: three clients are accepted (a client and its accepted connection
// take two descriptors) and wait for their replies, the fourth and fifth wait
// in the listening queue, and the server says so once; when a connection
// closes it accepts again. The descriptors of the reserve stay free for the
// rest of the process.
TEST(HttpdServer, StopsAcceptingAtTheDescriptorReserveUntilAConnectionCloses) {
    Logger::setConsole(false, 4);
    EchoPath echo;
    TestServer server(echo);
    SoftDescriptorLimit limit(static_cast<rlim_t>(nthFreeDescriptor(6) + 1 + kDescriptorReserve));
    ASSERT_TRUE(limit.ok);
    const int refusalsBefore = logLinesContaining("stops accepting: fewer than 64 descriptors left");
    const int resumesBefore = logLinesContaining(" accepts again");

    std::vector<std::unique_ptr<TestClient>> served;
    for (int i = 0; i < 3; ++i) {
        served.push_back(std::make_unique<TestClient>(server.port));
        served.back()->send("GET /hold HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(echo.waitForRequests(static_cast<size_t>(i) + 1)) << i;
    }
    TestClient fourth(server.port);
    ASSERT_TRUE(fourth.connected);
    fourth.send("GET /4 HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(fourth.readableWithin(std::chrono::milliseconds(400)));
    TestClient fifth(server.port);
    fifth.send("GET /5 HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(fifth.readableWithin(std::chrono::milliseconds(400)));
    EXPECT_EQ(logLinesContaining("stops accepting: fewer than 64 descriptors left"), refusalsBefore + 1);

    // The reserve is there for others: the process can still open descriptors.
    std::vector<int> others;
    for (int i = 0; i < kDescriptorReserve - 8; ++i) {
        others.push_back(::dup(0));
        EXPECT_GE(others.back(), 0) << i;
    }
    for (int fd : others) {
        ::close(fd);
    }

    served.front()->close();
    EXPECT_EQ(fourth.read(chunkedReply("/4").size()), chunkedReply("/4"));
    EXPECT_EQ(fifth.read(chunkedReply("/5").size()), chunkedReply("/5"));
    EXPECT_EQ(logLinesContaining(" accepts again"), resumesBefore + 1);
}

TEST(HttpdServer, ANewClientTakesThePlaceOfTheRequestBegunFirstAtTheDescriptorReserve) {
    EchoPath echo;
    TestServer server(echo);
    SoftDescriptorLimit limit(static_cast<rlim_t>(nthFreeDescriptor(6) + 1 + kDescriptorReserve));
    ASSERT_TRUE(limit.ok);
    replacesTheRequestBegunFirst(server);
}

}  // namespace

// How a pass shares out its writing.

namespace {

// A server the test polls itself: "/large" is answered with four mebibytes,
// "/hold" never (its connection keeps waiting for its reply), anything else
// with a few bytes; a reply is written whole by the handler.
struct TurnsServer {
    static constexpr size_t kLargeBody = 4 * 1024 * 1024;

    static HttpdResult onEvent(HttpdConnection* connection, HttpdEvent event) {
        auto* self = static_cast<TurnsServer*>(connection->serverParam);
        if (event == HttpdEvent::Poll && self->onPoll) {
            self->onPoll(connection->netConnection);
        }
        if (event == HttpdEvent::Close) {
            ++self->closes;
            // The server frees a closed connection: its places here stay, empty.
            for (auto* list : {&self->large, &self->small}) {
                std::replace(list->begin(), list->end(), connection->netConnection,
                             static_cast<NetConnection*>(nullptr));
            }
        }
        if (event != HttpdEvent::Request) {
            return HttpdResult::NotHandled;
        }
        NetConnection* net = connection->netConnection;
        if (std::strcmp(connection->uri, "/hold") == 0) {
            ++self->holds;
            return HttpdResult::More;
        }
        const bool large = std::strcmp(connection->uri, "/large") == 0;
        const std::string& body = large ? self->largeBody : self->smallBody;
        const int64_t before = pendingSendBytes(net);
        connPrintf(connection, "HTTP/1.1 200 OK\r\nContent-Length: %zu\r\n\r\n", body.size());
        bufferAppend(&net->sendBuffer, body.data(), body.size());
        self->queued += pendingSendBytes(net) - before;
        if (!large) {
            for (const NetConnection* other : self->large) {
                self->largeWaitingWhenSmall += other != nullptr ? pendingSendBytes(other) : 0;
            }
        }
        (large ? self->large : self->small).push_back(net);
        self->madeInPass[net] = net->server->pass;
        return HttpdResult::Done;
    }

    // A new server with this one's handler, listening on a free port; null when it cannot listen.
    HttpdServer* start(const HttpdSettings& settings = HttpdSettings()) {
        HttpdServer* server = mg_create_server(this, &TurnsServer::onEvent, settings);
        if (server != nullptr && setOption(server, "listening_port", "0") != nullptr) {
            destroyServer(&server);
        }
        return server;
    }

    static size_t replySize(const std::string& body) {
        return ("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n").size() + body.size();
    }

    const std::string largeBody = std::string(kLargeBody, 'L');
    const std::string smallBody = "small";
    int64_t queued = 0;  // bytes the handler queued, over all passes
    int64_t largeWaitingWhenSmall = 0;
    int closes = 0;
    int holds = 0;
    std::vector<NetConnection*> large, small;
    std::map<NetConnection*, uint64_t> madeInPass;
    // Called at the Poll event of every connection, before the pass looks at
    // the ones after it in the list (those accepted earlier).
    std::function<void(NetConnection*)> onPoll;
};

// Reads what has come for a client without waiting; answers the byte count.
size_t drain(TestClient& client) {
    size_t total = 0;
    char bytes[65536];
    ssize_t n;
    while ((n = ::recv(client.fd(), bytes, sizeof bytes, MSG_DONTWAIT)) > 0) {
        total += static_cast<size_t>(n);
    }
    return total;
}

}  // namespace

// Eight clients that read everything as soon as it comes ask four mebibytes
// each (far more than one pass may write): no pass hands the system more than
// its share of them, every connection sends some of its reply within as many
// passes as there are large replies, and every reply arrives whole. A small
// reply asked for in the middle of it all leaves in the pass that made it.
TEST(HttpdServer, SharesEachPassesWritingInTurnsAndSendsASmallReplyAtOnce) {
    TurnsServer turns;
    HttpdServer* server = turns.start();
    ASSERT_NE(server, nullptr);
    constexpr int kLarge = 8;
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i <= kLarge; ++i) {
        clients.push_back(std::make_unique<TestClient>(portOf(server)));
    }
    pollUntilConnected(server, kLarge + 1);
    for (int i = 0; i < kLarge; ++i) {
        clients[static_cast<size_t>(i)]->send("GET /large HTTP/1.1\r\n\r\n");
    }
    TestClient& asksSmall = *clients.back();
    std::vector<size_t> received(clients.size(), 0);
    std::map<NetConnection*, int> passesWithoutProgress;
    int longestWait = 0;  // passes in which a large reply sent nothing
    int64_t mostWritten = 0;
    bool smallAsked = false;
    bool smallChecked = false;
    bool smallLeftAtOnce = false;
    for (int pass = 0; pass < 2000 && !(smallChecked && server->queuedBytes == 0); ++pass) {
        std::map<NetConnection*, int64_t> before;
        for (NetConnection* connection : turns.large) {
            before[connection] = pendingSendBytes(connection);
        }
        const int64_t waitingBefore = server->queuedBytes - turns.queued;
        pollServer(server, 100);
        mostWritten = std::max(mostWritten, waitingBefore - (server->queuedBytes - turns.queued));
        for (NetConnection* connection : turns.large) {
            const auto was = before.find(connection);
            const int64_t pending = pendingSendBytes(connection);
            int& waited = passesWithoutProgress[connection];
            waited = was == before.end() || pending < was->second || pending == 0 ? 0 : waited + 1;
            longestWait = std::max(longestWait, waited);
        }
        if (!turns.small.empty() && !smallChecked) {
            NetConnection* connection = turns.small.front();
            smallLeftAtOnce = turns.madeInPass[connection] == server->pass && pendingSendBytes(connection) == 0;
            smallChecked = true;
        }
        for (size_t i = 0; i < clients.size(); ++i) {
            received[i] += drain(*clients[i]);
        }
        if (!smallAsked && turns.large.size() == kLarge) {
            asksSmall.send("GET /small HTTP/1.1\r\n\r\n");
            smallAsked = true;
        }
    }
    EXPECT_TRUE(smallLeftAtOnce) << "the small reply waited behind the large ones";
    EXPECT_GT(turns.largeWaitingWhenSmall, kMostBytesWrittenPerPass);
    // Small replies, and the last bits of large ones, leave whatever the pass has written.
    EXPECT_LE(mostWritten, kMostBytesWrittenPerPass + static_cast<int64_t>(clients.size()) * kSmallReplyBytes);
    EXPECT_LE(longestWait, kLarge);
    for (int i = 0; i < kLarge; ++i) {
        EXPECT_EQ(received[static_cast<size_t>(i)] + drain(*clients[static_cast<size_t>(i)]),
                  TurnsServer::replySize(turns.largeBody))
            << i;
    }
    EXPECT_EQ(received.back() + drain(asksSmall), TurnsServer::replySize(turns.smallBody));
    destroyServer(&server);
}

// Connections whose clients take bytes but whose turns come seldom (one
// byte a pass, four large replies, a pass every 200 ms): none is taken for a
// client that stopped reading, however long the turns take to go round.
TEST(HttpdServer, KeepsAConnectionThatWaitsForItsTurn) {
    HttpdSettings settings;
    settings.stalledReplyLimit = std::chrono::milliseconds(500);
    settings.mostBytesWrittenPerPass = 1;
    TurnsServer turns;
    HttpdServer* server = turns.start(settings);
    ASSERT_NE(server, nullptr);
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<TestClient>(portOf(server)));
        clients.back()->send("GET /large HTTP/1.1\r\n\r\n");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (turns.large.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        pollServer(server, 10);
    }
    ASSERT_EQ(turns.large.size(), 4u);
    for (int pass = 0; pass < 8; ++pass) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pollServer(server, 0);
    }
    EXPECT_EQ(turns.closes, 0);
    destroyServer(&server);
}

namespace {

// Whether the server has reset the client, without waiting: what came for it
// is dropped.
bool resetAlready(TestClient& client) {
    char bytes[65536];
    ssize_t n;
    while ((n = ::recv(client.fd(), bytes, sizeof bytes, MSG_DONTWAIT)) > 0) {}
    return n < 0 && errno == ECONNRESET;
}

// Makes passes of the server until `done`, for ten seconds at most; answers `done`.
bool passesUntil(HttpdServer* server, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        pollServer(server, 10);
    }
    return done();
}

// Whether the server has closed the connection without a byte of reply, without waiting.
bool endedUnanswered(TestClient& client) {
    char byte;
    const ssize_t n = ::recv(client.fd(), &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace

// At its connection bound, with no request unfinished, a new client takes the
// place of a client with nothing in flight (its connection closed, logged),
// then of the client that has taken none of its replies longest, once that is
// the bounds' short limit (reset, logged). A client waiting for its reply
// keeps its place, and with only such clients left a new one is turned away.
TEST(HttpdServer, ANewClientTakesThePlaceOfAQuietClientThenOfTheClientStalledLongestAtTheConnectionBound) {
    LogCapture log;
    HttpdSettings settings;
    settings.maxConnections = 4;
    settings.stalledAtBoundLimit = std::chrono::milliseconds(300);
    settings.name = "web(8080)";
    TurnsServer turns;
    HttpdServer* server = turns.start(settings);
    ASSERT_NE(server, nullptr);
    const auto passUntil = [server](const std::function<bool()>& done) { return passesUntil(server, done); };
    const auto held = [&](TestClient& client) {
        const int before = turns.holds;
        client.send("GET /hold HTTP/1.1\r\n\r\n");
        return passUntil([&] { return turns.holds == before + 1; });
    };
    const auto stalledFor = [&](size_t large, int64_t ms) {
        return passUntil(
            [&] { return turns.large.size() > large && turns.large[large]->stall.stalledMs(httpdNowMs()) >= ms; });
    };
    TestClient waiting(portOf(server));
    ASSERT_TRUE(held(waiting));
    TestClient quiet(portOf(server));
    quiet.send("GET /small HTTP/1.1\r\n\r\n");
    size_t got = 0;
    ASSERT_TRUE(passUntil([&] { return (got += drain(quiet)) == TurnsServer::replySize(turns.smallBody); }));
    // Two that never read, the older stalled longer than the younger.
    TestClient older(portOf(server), 4096);
    older.send("GET /large HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(stalledFor(0, settings.stalledAtBoundLimit.count()));
    TestClient younger(portOf(server), 4096);
    younger.send("GET /large HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(stalledFor(1, settings.stalledAtBoundLimit.count()));

    TestClient first(portOf(server));
    EXPECT_TRUE(held(first));
    EXPECT_EQ(turns.closes, 1);
    EXPECT_TRUE(quiet.waitForClose());
    EXPECT_EQ(log.count("web(8080): closed a client with nothing in flight, to make room for a new one"), 1u);
    TestClient second(portOf(server));
    EXPECT_TRUE(held(second));
    EXPECT_EQ(turns.closes, 2);
    EXPECT_TRUE(resetAlready(older));
    EXPECT_EQ(log.count("web(8080): shed a client that took none of its replies, past the server's bounds"), 1u);
    TestClient third(portOf(server));
    EXPECT_TRUE(held(third));
    EXPECT_EQ(turns.closes, 3);
    EXPECT_TRUE(resetAlready(younger));

    TestClient turnedAway(portOf(server));
    turnedAway.send("GET /small HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(passUntil([&] { return endedUnanswered(turnedAway); }));
    EXPECT_EQ(turns.closes, 3);
    EXPECT_FALSE(endedUnanswered(waiting));
    destroyServer(&server);
}

// The pass looks at every connection before it waits; a new client found
// waiting after it has to look again at the one it would replace. A client
// that took bytes meanwhile, or whose request came meanwhile, keeps its place,
// and the new client is turned away. Each happens in the wait: at the Poll
// event of the connection after it in the list.
TEST(HttpdServer, AClientThatMovedSinceThePassLookedKeepsItsPlace) {
    struct Case {
        const char* what;
        bool stalled;  // else quiet
    };
    const Case cases[] = {{"a client that stopped reading takes some bytes", true},
                          {"a quiet client sends its next request", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        HttpdSettings settings;
        settings.maxConnections = 2;
        settings.stalledAtBoundLimit = std::chrono::milliseconds(300);
        TurnsServer turns;
        HttpdServer* server = turns.start(settings);
        ASSERT_NE(server, nullptr);
        const auto passUntil = [server](const std::function<bool()>& done) { return passesUntil(server, done); };
        TestClient waiting(portOf(server));
        waiting.send("GET /hold HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(passUntil([&] { return turns.holds == 1; }));
        TestClient mover(portOf(server), 4096);
        size_t got = 0;
        if (c.stalled) {
            mover.send("GET /large HTTP/1.1\r\n\r\n");
            ASSERT_TRUE(passUntil([&] {
                return turns.large.size() == 1 &&
                       turns.large[0]->stall.stalledMs(httpdNowMs()) >= settings.stalledAtBoundLimit.count();
            }));
        } else {
            mover.send("GET /small HTTP/1.1\r\n\r\n");
            ASSERT_TRUE(passUntil([&] { return (got += drain(mover)) == TurnsServer::replySize(turns.smallBody); }));
        }
        const NetConnection* moving = c.stalled ? turns.large[0] : turns.small[0];
        std::unique_ptr<TestClient> newcomer;
        turns.onPoll = [&](NetConnection* polled) {
            if (moving == nullptr || polled == moving || newcomer != nullptr) {
                return;
            }
            // The pass has looked at the mover (accepted later, so earlier in the list).
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            if (c.stalled) {
                const int64_t before = systemHeldBytes(moving->socket);
                got += drain(mover);
                while (systemHeldBytes(moving->socket) >= before && std::chrono::steady_clock::now() < deadline) {
                    got += drain(mover);
                }
            } else {
                mover.send("GET /small HTTP/1.1\r\n\r\n");
                pollfd arrived{moving->socket, POLLIN, 0};
                ::poll(&arrived, 1, 10000);
            }
            newcomer = std::make_unique<TestClient>(portOf(server));
        };
        ASSERT_TRUE(passUntil([&] { return newcomer != nullptr; }));
        turns.onPoll = nullptr;
        EXPECT_TRUE(passUntil([&] { return endedUnanswered(*newcomer); }));
        if (c.stalled) {
            EXPECT_FALSE(resetAlready(mover));
        } else {
            const size_t both = 2 * TurnsServer::replySize(turns.smallBody);
            EXPECT_TRUE(passUntil([&] { return (got += drain(mover)) == both; }));
        }
        EXPECT_EQ(turns.closes, 0);
        EXPECT_TRUE(log.lines().empty());
        destroyServer(&server);
    }
}

// A client that never reads takes a few hundred kilobytes of the system's
// memory for its reply, not megabytes: the rest waits with the server, where
// its bounds count it.
TEST(HttpdServer, LeavesTheSystemLittleOfAReplyWhoseClientDoesNotRead) {
    TurnsServer turns;
    HttpdServer* server = turns.start();
    ASSERT_NE(server, nullptr);
    TestClient client(portOf(server), 4096);
    client.send("GET /large HTTP/1.1\r\n\r\n");
    int64_t last = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollServer(server, 50);
        if (turns.large.empty()) {
            continue;
        }
        const int64_t pending = pendingSendBytes(turns.large.front());
        if (pending == last) {
            break;
        }
        last = pending;
    }
    ASSERT_EQ(turns.large.size(), 1u);
    EXPECT_LT(static_cast<int64_t>(TurnsServer::replySize(turns.largeBody)) - last, 512 * 1024);
    destroyServer(&server);
}

// A server whose passes come further apart than the stall limit (a loaded
// machine, a thread checker) while its client reads all that comes: the
// client has taken bytes, and is not taken for one that stopped reading.
TEST(HttpdServer, KeepsAClientThatReadsWhileItsServerIsSlow) {
    HttpdSettings settings;
    settings.stalledReplyLimit = std::chrono::milliseconds(300);
    TurnsServer turns;
    HttpdServer* server = turns.start(settings);
    ASSERT_NE(server, nullptr);
    TestClient client(portOf(server), 1024 * 1024);
    client.send("GET /large HTTP/1.1\r\n\r\n");
    const size_t whole = TurnsServer::replySize(turns.largeBody);
    size_t received = 0;
    for (int pass = 0; pass < 100 && received < whole && turns.closes == 0; ++pass) {
        pollServer(server, 50);
        received += drain(client);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    EXPECT_EQ(turns.closes, 0);
    EXPECT_EQ(received + drain(client), whole);
    destroyServer(&server);
}

// A client that reads part of a large reply, pauses longer than the idle limit
// and reads on gets the whole reply: replies that wait for room are the stall
// limit's. (The program's limits are 30 s idle and 60 s stalled; here a
// hundredth and a twentieth of them.)
TEST(HttpdServer, WaitsForAReaderThatPausesWithinTheStallLimit) {
    HttpdSettings settings;
    settings.idleLimit = std::chrono::milliseconds(300);
    settings.stalledReplyLimit = std::chrono::milliseconds(3000);
    PaddedReplies replies(3 * 1024 * 1024);
    TestServer server(replies.handler(), settings);
    TestClient reader(server.port, 64 * 1024);
    reader.send("GET /p HTTP/1.1\r\n\r\n");
    const std::string expected = replies.reply("/p");
    std::string got = reader.read(256 * 1024);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    got += reader.read(expected.size() - got.size());
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(server.closeEvents, 0);
}

// Clients reset for want of reading, alone or to bring the server within its
// bounds, are counted in the log: the first of each kind logged, those that
// follow summed up in a line of their count.
TEST(HttpdServer, CountsTheClientsItResetsInTheLog) {
    struct Case {
        const char* line;
        int64_t maxServerQueuedBytes;
    };
    const Case cases[] = {
        {"HTTP server: reset a client that stopped taking its replies", kMaxServerQueuedBytes},
        {"HTTP server: shed a client that took none of its replies, past the server's bounds", 1024 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LogCapture log;
        HttpdSettings settings;
        settings.stalledReplyLimit =
            std::chrono::milliseconds(c.maxServerQueuedBytes == kMaxServerQueuedBytes ? 200 : 60000);
        settings.stalledAtBoundLimit = std::chrono::milliseconds(200);
        settings.maxServerQueuedBytes = c.maxServerQueuedBytes;
        TurnsServer turns;
        HttpdServer* server = turns.start(settings);
        ASSERT_NE(server, nullptr);
        std::vector<std::unique_ptr<TestClient>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<TestClient>(portOf(server), 4096));
            clients.back()->send("GET /large HTTP/1.1\r\n\r\n");
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (turns.closes < 3 && std::chrono::steady_clock::now() < deadline) {
            pollServer(server, 20);
        }
        destroyServer(&server);
        EXPECT_EQ(turns.closes, 3);
        int told = 0;
        int lines = 0;
        for (const std::string& line : log.lines()) {
            if (line.compare(0, std::strlen(c.line), c.line) != 0) {
                continue;
            }
            ++lines;
            const std::string rest = line.substr(std::strlen(c.line));
            told += rest.empty() ? 1 : std::stoi(rest.substr(2));  // " (N more)"
        }
        EXPECT_EQ(told, 3);
        EXPECT_LT(lines, 3);
    }
}

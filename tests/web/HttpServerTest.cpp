#include "web/HttpServer.h"

#include "web/BaseCommand.h"
#include "web/FakeConnection.h"
#include "web/HttpRequest.h"
#include "web/HttpResponse.h"
#include "web/HttpServerException.h"
#include "core/OwnSocketEnd.h"
#include "web/httpd/HttpdTestSupport.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// An asynchronous command that answers nothing by itself; the test answers
// through the registry, as the outside-information callbacks do.
class LaterCommand : public BaseCommand {
public:
    void executeAsync(const boost::property_tree::ptree&, boost::shared_ptr<HttpRequest>,
                      HttpResponse* response) override {
        lastId = response->id;
        ++calls;
    }
    const std::string& name() const override {
        static const std::string text = "later";
        return text;
    }
    bool isAsync() const override { return true; }

    std::atomic<uint32_t> lastId{0};
    std::atomic<int> calls{0};
};

// A synchronous command whose execute throws.
class FailingCommand : public BaseCommand {
public:
    void execute(const boost::property_tree::ptree&, boost::property_tree::ptree& reply, JsonFragments&) override {
        reply.put("partial", "1");
        throw std::runtime_error("out of \"luck\"");
    }
    const std::string& name() const override {
        static const std::string text = "fail";
        return text;
    }
    bool isAsync() const override { return false; }
};

// A synchronous command that numbers its answers.
class CountingCommand : public BaseCommand {
public:
    void execute(const boost::property_tree::ptree&, boost::property_tree::ptree& reply, JsonFragments&) override {
        reply.put("n", ++calls);
    }
    const std::string& name() const override {
        static const std::string text = "count";
        return text;
    }
    bool isAsync() const override { return false; }

    int calls = 0;
};

// A counting command whose replies read a snapshot, as the map's aircraft list does.
class SnapshotCommand : public CountingCommand {
public:
    const std::string& name() const override {
        static const std::string text = "snapshot";
        return text;
    }
    bool readsSnapshot(const boost::property_tree::ptree&) const override { return true; }
};

// A snapshot command that takes its time, as the aircraft list of a large
// table does: the moment moves on while it makes its list.
class SlowSnapshotCommand : public SnapshotCommand {
public:
    explicit SlowSnapshotCommand(int64_t& nowMs) : nowMs_(nowMs) {}
    void execute(const boost::property_tree::ptree& request, boost::property_tree::ptree& reply,
                 JsonFragments& fragments) override {
        nowMs_ += 3 * SharedReplies::kRecentMs / 2;
        SnapshotCommand::execute(request, reply, fragments);
    }

private:
    int64_t& nowMs_;
};

// The moments of the shared replies, moved by the test alone: the pauses of a
// busy machine between two requests are no part of what is tested.
struct TestMoment {
    int64_t ms = 1000000;
    HttpServer::MonotonicClock clock() {
        return [this] { return ms; };
    }
};

// A server with the library's side made but never polled: the test hands it
// requests itself, and moves its poll pass on when it wants to.
bool serveUnpolled(HttpServer& server, const boost::shared_ptr<BaseCommand>& command) {
    server.addCommand(command);
    server.server = mg_create_server(&server, &HttpServer::onEvent);
    return server.server != nullptr;
}

boost::property_tree::ptree okReply() {
    boost::property_tree::ptree reply;
    reply.put("data", "x");
    reply.put("status", "OK");
    return reply;
}

const EmbeddedFileMap kNoFiles;

std::string postJson(const std::string& body) {
    return "POST /json HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

TEST(HttpServer, HandsOutIdsThatWrapAndSkipThoseInUse) {
    HttpServer server(&kNoFiles);
    EXPECT_EQ(server.createResponse(0)->id, 1u);
    server.continueResponseIdsAfter(0xFFFFFFFEu);
    EXPECT_EQ(server.createResponse(0)->id, 0xFFFFFFFFu);
    EXPECT_EQ(server.createResponse(0)->id, 0u);
    // 1 is still registered from the start.
    EXPECT_EQ(server.createResponse(0)->id, 2u);
    server.removeResponse(2);
    server.removeResponse(2);  // unknown by now: nothing happens
    EXPECT_FALSE(server.findResponse(2));
    EXPECT_TRUE(server.findResponse(1));
}

// The reply of an asynchronous command leaves at the Poll events after it is
// queued: never compressed, chunked and so without Content-Length.
TEST(HttpServer, WritesAQueuedReplyAtThePollAfterIt) {
    auto command = boost::make_shared<LaterCommand>();
    HttpServer server(&kNoFiles);
    server.addCommand(command);
    FakeConnection fake("POST", "/json", {{"Accept-Encoding", "gzip"}}, R"({"req":"later"})");
    ASSERT_EQ(server.handleEvent(fake.connection(), HttpdEvent::Request), HttpdResult::More);
    ASSERT_EQ(command->calls, 1);
    EXPECT_EQ(server.handleEvent(fake.connection(), HttpdEvent::Poll), HttpdResult::NotHandled);
    EXPECT_EQ(fake.sent(), "");

    server.findResponse(command->lastId)->sendJson(okReply());
    EXPECT_EQ(server.handleEvent(fake.connection(), HttpdEvent::Poll), HttpdResult::Done);
    EXPECT_EQ(fake.take(),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: keep-alive\r\n"
              "Transfer-Encoding: chunked\r\n\r\n1B\r\n{\"data\":\"x\",\"status\":\"OK\"}\n\r\n0\r\n\r\n");

    // A second request while the reply is pending is not served.
    EXPECT_EQ(server.handleEvent(fake.connection(), HttpdEvent::Request), HttpdResult::NotHandled);
    EXPECT_EQ(server.handleEvent(fake.connection(), HttpdEvent::Close), HttpdResult::Done);
    EXPECT_FALSE(server.findResponse(command->lastId));
    EXPECT_EQ(fake.connection()->connectionParam, nullptr);
}

TEST(HttpServer, AnswersHeadOnAQueuedReplyWithItsHeadersAlone) {
    auto command = boost::make_shared<LaterCommand>();
    HttpServer server(&kNoFiles);
    server.addCommand(command);
    FakeConnection fake("HEAD", "/json", {}, R"({"req":"later"})");
    ASSERT_EQ(server.handleEvent(fake.connection(), HttpdEvent::Request), HttpdResult::More);
    server.findResponse(command->lastId)->sendJson(okReply());
    EXPECT_EQ(server.handleEvent(fake.connection(), HttpdEvent::Poll), HttpdResult::Done);
    EXPECT_EQ(fake.take(),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 27\r\n"
              "Connection: keep-alive\r\n\r\n");
}

TEST(HttpServer, AbandonsADecidedReplyThatWritesNothingFor120Seconds) {
    std::atomic<int64_t> now{1000};
    auto command = boost::make_shared<LaterCommand>();
    HttpServer server(&kNoFiles,
                      [&now] { return std::chrono::system_clock::time_point(std::chrono::seconds(now.load())); });
    server.addCommand(command);
    FakeConnection fake("POST", "/json", {}, R"({"req":"later"})");
    ASSERT_EQ(server.handleEvent(fake.connection(), HttpdEvent::Request), HttpdResult::More);
    const auto response = server.findResponse(command->lastId);
    response->addHeader("Content-Type", "text/plain");
    response->sendChunk(200, "part");
    now = 1010;
    EXPECT_EQ(server.handleEvent(fake.connection(), HttpdEvent::Poll), HttpdResult::NotHandled);
    EXPECT_EQ(fake.take(),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: keep-alive\r\n"
              "Transfer-Encoding: chunked\r\n\r\n4\r\npart\r\n");
    now = 1129;
    EXPECT_EQ(server.handleEvent(fake.connection(), HttpdEvent::Poll), HttpdResult::NotHandled);
    now = 1130;
    EXPECT_EQ(server.handleEvent(fake.connection(), HttpdEvent::Poll), HttpdResult::Done);
    EXPECT_EQ(fake.take(), "");
}

// A file streams in pieces of 64 KiB, one per Poll, and only while the client
// keeps up: the next piece is read once less than 64 KiB waits to be sent.
TEST(HttpServer, StreamsAFileAsTheClientTakesIt) {
    HttpServer server(&kNoFiles);
    FakeConnection fake("GET", "/img/aircrafts/a.jpg");
    const auto response = server.createResponse(0);
    response->fileStream = std::make_unique<std::istringstream>(std::string(200000, 'j'));
    response->streaming = true;
    fake.connection()->connectionParam = response.get();

    std::vector<size_t> pieces;
    for (int poll = 0; poll < 8; ++poll) {
        const size_t before = fake.sent().size();
        const HttpdResult result = server.handleEvent(fake.connection(), HttpdEvent::Poll);
        pieces.push_back(fake.sent().size() - before);
        if (poll % 2 == 1) {
            fake.take();  // the client reads every other pass
        }
        if (result == HttpdResult::Done) {
            break;
        }
    }
    const size_t header = std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n").size();
    const size_t piece = std::string("10000\r\n\r\n").size() + 65536;
    const size_t last = std::string("D40\r\n\r\n0\r\n\r\n").size() + 3392;
    const std::vector<size_t> expected = {header + piece, 0, piece, 0, piece, 0, last};
    EXPECT_EQ(pieces, expected);
}

TEST(HttpServer, EndsTheFramingOfAnEmptyFile) {
    HttpServer server(&kNoFiles);
    FakeConnection fake("GET", "/img/aircrafts/empty.jpg");
    const auto response = server.createResponse(0);
    response->fileStream = std::make_unique<std::istringstream>(std::string());
    response->streaming = true;
    fake.connection()->connectionParam = response.get();
    EXPECT_EQ(server.handleEvent(fake.connection(), HttpdEvent::Poll), HttpdResult::Done);
    EXPECT_EQ(fake.take(), "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
}

TEST(HttpServer, DispatchesJsonRequests) {
    HttpServer server(&kNoFiles);
    server.addCommand(boost::make_shared<FailingCommand>());
    const std::string deep = std::string(64, '[') + std::string(64, ']');
    const std::string tooDeep = std::string(65, '[') + std::string(65, ']');
    struct Case {
        std::string uri, body, reply;
    };
    const Case cases[] = {
        {"/json", R"({"req":"fail"})", R"({"status":"ERROR","message":"out of \"luck\""})"},
        {"/json", R"({"req":"none"})", R"({"status":"ERROR","message":"Unknown request name"})"},
        {"/json", R"({"data":{}})", R"x({"status":"ERROR","message":"Can't get request name No such node (req)"})x"},
        {"/json", tooDeep, R"({"status":"ERROR","message":"Can't parse json nesting too deep"})"},
        // Brackets inside strings do not count.
        {"/json", R"({"req":"none","x":")" + std::string(100, '[') + R"("})",
         R"({"status":"ERROR","message":"Unknown request name"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 40));
        FakeConnection fake("POST", c.uri, {}, c.body);
        ASSERT_EQ(server.handleEvent(fake.connection(), HttpdEvent::Request), HttpdResult::Done);
        const std::string sent = fake.take();
        const size_t bodyStart = sent.find("\r\n\r\n") + 4;
        const size_t chunkStart = sent.find("\r\n", bodyStart) + 2;
        EXPECT_EQ(sent.substr(chunkStart, sent.size() - chunkStart - 2), c.reply + "\n");
    }
    // At the limit the parser runs (and says what it thinks of the text).
    FakeConnection atLimit("POST", "/json", {}, deep);
    server.handleEvent(atLimit.connection(), HttpdEvent::Request);
    EXPECT_EQ(atLimit.sent().find("nesting too deep"), std::string::npos);
    EXPECT_NE(atLimit.sent().find("Can't get request name "), std::string::npos);

    // Only "/json" exactly is the JSON API.
    FakeConnection longer("POST", "/jsonx", {}, R"({"req":"fail"})");
    EXPECT_EQ(server.handleEvent(longer.connection(), HttpdEvent::Request), HttpdResult::NotHandled);
}

TEST(HttpServer, StartsStopsAndReportsATakenPort) {
    HttpServer never(&kNoFiles);
    never.stop();
    never.stop();

    HttpServer first(&kNoFiles);
    first.start(0);
    ASSERT_NE(first.port(), 0u);
    HttpServer second(&kNoFiles);
    try {
        second.start(first.port());
        FAIL() << "a second server started on a taken port";
    } catch (const HttpServerException& e) {
        EXPECT_STREQ(e.what(), "Error set listening_port Cannot bind to port");
    }
    second.stop();
    first.stop();
    first.stop();
}

TEST(HttpServer, SendsEachReplyWithoutWaitingForTheClientsAcknowledgement) {
    HttpServer server(&kNoFiles);
    server.addCommand(boost::make_shared<CountingCommand>());
    server.start(0);
    TestClient client(uint16_t(server.port()));
    client.send(postJson(R"({"req":"count"})"));
    ASSERT_TRUE(client.readableWithin(std::chrono::seconds(10)));
    const int accepted = ownSocketEndOf(client.fd());
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(sendsAtOnce(accepted));
    server.stop();
}

// Late answers from another thread race with the poll thread closing the
// connections; a reply queued into a removed response is simply dropped.
TEST(HttpServer, TakesLateAnswersWhileConnectionsComeAndGo) {
    auto command = boost::make_shared<LaterCommand>();
    HttpServer server(&kNoFiles);
    server.addCommand(command);
    server.start(0);
    std::atomic<bool> done{false};
    std::thread answerer([&] {
        // Every id handed out so far: requests of clients taken in by one
        // pass need not come in the order of their connections.
        uint32_t answered = 0;
        while (!done) {
            for (const uint32_t last = command->lastId; answered < last;) {
                if (const auto response = server.findResponse(++answered)) {
                    response->sendJson(okReply());
                }
            }
            std::this_thread::yield();
        }
    });
    int replies = 0;
    for (int i = 0; i < 100; ++i) {
        TestClient client(static_cast<uint16_t>(server.port()));
        client.send(postJson(R"({"req":"later"})"));
        if (i % 2 == 0) {
            client.close();  // gone before the answer
            continue;
        }
        const std::string reply = client.readToEnd();
        replies += reply.find("{\"data\":\"x\",\"status\":\"OK\"}") != std::string::npos ? 1 : 0;
    }
    done = true;
    answerer.join();
    server.stop();
    EXPECT_EQ(replies, 50);
    EXPECT_EQ(server.pendingResponses(), 0u);
}

namespace {

// A folder with one 24-bit silhouette, 2 x 2 pixels.
class SilhouetteFolder {
public:
    SilhouetteFolder() {
        char name[] = "/tmp/orvane-silhouettes-XXXXXX";
        folder = ::mkdtemp(name);
        write(std::string(16, '\x40'));
    }
    ~SilhouetteFolder() {
        std::remove((folder + "/A320.bmp").c_str());
        ::rmdir(folder.c_str());
    }

    // The image with these stored pixel rows (two rows of 8 bytes, padded).
    void write(const std::string& pixels) {
        std::string head(54, '\0');
        head[0] = 'B';
        head[1] = 'M';
        head[10] = 54;
        head[18] = 2;
        head[22] = 2;
        head[28] = 24;
        std::ofstream(folder + "/A320.bmp", std::ios::binary | std::ios::trunc) << head << pixels;
    }

    std::string folder;
};

std::string readReplyOf(TestClient& client) {
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
        const std::string byte = client.read(1);
        if (byte.empty()) {
            return head;
        }
        head += byte;
    }
    // One chunk and the terminating one.
    std::string sizeLine;
    while (sizeLine.find("\r\n") == std::string::npos) {
        sizeLine += client.read(1);
    }
    const size_t size = std::stoul(sizeLine, nullptr, 16);
    return head + sizeLine + client.read(size + 2 + 5);
}

}  // namespace

// Fifty requests for one silhouette cost one conversion; a changed file is
// converted anew.
TEST(HttpServer, ConvertsASilhouetteOnceWhileTheFileStaysTheSame) {
    SilhouetteFolder silhouettes;
    HttpServer server(&kNoFiles);
    server.addDirectory("/img/silhouettes", silhouettes.folder, true);
    server.start(0);
    std::string first;
    {
        TestClient client(static_cast<uint16_t>(server.port()));
        for (int i = 0; i < 50; ++i) {
            client.send("GET /img/silhouettes/A320.bmp HTTP/1.1\r\n\r\n");
            const std::string reply = readReplyOf(client);
            ASSERT_NE(reply.find("Content-Type: image/png"), std::string::npos) << i;
            const std::string body = reply.substr(reply.find("\r\n\r\n"));
            if (i == 0) {
                first = body;
            }
            ASSERT_EQ(body.substr(body.find("\r\n\r\n")), first.substr(first.find("\r\n\r\n"))) << i;
        }
        silhouettes.write(std::string(16, '\x41') + "more");
        client.send("GET /img/silhouettes/A320.bmp HTTP/1.1\r\n\r\n");
        EXPECT_NE(readReplyOf(client).find("Content-Type: image/png"), std::string::npos);
    }
    server.stop();
    EXPECT_EQ(server.convertedImages().conversions(), 2u);
}

// A request whose client has closed its side is not converted for: the
// connection closes with nothing written.
TEST(HttpServer, ConvertsNothingForAClientThatHasGone) {
    SilhouetteFolder silhouettes;
    HttpServer server(&kNoFiles);
    server.addDirectory("/img/silhouettes", silhouettes.folder, true);
    int gone[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, gone), 0);
    ::close(gone[1]);
    FakeConnection left("GET", "/img/silhouettes/A320.bmp");
    left.setSocket(gone[0]);
    EXPECT_EQ(server.handleEvent(left.connection(), HttpdEvent::Request), HttpdResult::Done);
    EXPECT_EQ(left.sent(), "");
    EXPECT_TRUE(left.flags() & kCloseNow);
    EXPECT_EQ(server.convertedImages().conversions(), 0u);
    ::close(gone[0]);

    int there[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, there), 0);
    FakeConnection staying("GET", "/img/silhouettes/A320.bmp");
    staying.setSocket(there[0]);
    EXPECT_EQ(server.handleEvent(staying.connection(), HttpdEvent::Request), HttpdResult::Done);
    EXPECT_NE(staying.sent().find("Content-Type: image/png"), std::string::npos);
    EXPECT_EQ(server.convertedImages().conversions(), 1u);
    ::close(there[0]);
    ::close(there[1]);
}

// Identical requests handled in one poll pass get one reply, written once; a
// request that differs in anything that shapes the bytes, or comes in a later
// pass, gets its own.
TEST(HttpServer, IdenticalRequestsOfOnePassShareOneReply) {
    HttpServer server(&kNoFiles);
    auto command = boost::make_shared<CountingCommand>();
    ASSERT_TRUE(serveUnpolled(server, command));
    const std::string body = R"({"req":"count","data":{"id":"5"}})";
    auto answer = [&](const std::string& requestBody, FakeConnection::Headers headers = {},
                      const char* method = "POST") {
        FakeConnection fake(method, "/json", std::move(headers), requestBody);
        EXPECT_EQ(server.handleEvent(fake.connection(), HttpdEvent::Request), HttpdResult::Done);
        EXPECT_EQ(fake.connection()->statusCode, 200);
        EXPECT_EQ(fake.flags() & kChunkedBody, std::string(method) == "HEAD" ? 0u : kChunkedBody);
        return fake.sent();
    };

    const std::string first = answer(body);
    EXPECT_NE(first.find("\"n\":1"), std::string::npos);
    EXPECT_EQ(answer(body), first);
    EXPECT_EQ(answer(body), first);
    EXPECT_EQ(command->calls, 1);

    const std::string otherEpoch = answer(R"({"req":"count","data":{"id":"6"}})");
    EXPECT_NE(otherEpoch.find("\"n\":2"), std::string::npos);
    const std::string gzipped = answer(body, {{"Accept-Encoding", "gzip"}});
    EXPECT_NE(gzipped.find("Content-Encoding: gzip"), std::string::npos);
    const std::string closing = answer(body, {{"Connection", "close"}});
    EXPECT_NE(closing.find("Connection: close"), std::string::npos);
    const std::string head = answer(body, {}, "HEAD");
    EXPECT_NE(head.find("Content-Length: "), std::string::npos);
    EXPECT_EQ(command->calls, 5);
    EXPECT_EQ(answer(body, {{"Accept-Encoding", "gzip"}}), gzipped);
    EXPECT_EQ(command->calls, 5);

    ++server.server->pass;
    const std::string later = answer(body);
    EXPECT_NE(later.find("\"n\":6"), std::string::npos);
    EXPECT_EQ(command->calls, 6);
}

// Pages that open at once ask for the same list in passes of their own: the
// reply made for the first answers the others for a moment, from one copy, and
// a client that has it gets a newer one.
TEST(HttpServer, ASnapshotsReplyAnswersTheOtherClientsOfTheMoment) {
    TestMoment moment;
    HttpServer server(&kNoFiles, std::chrono::system_clock::now, HttpdSettings(), moment.clock());
    auto command = boost::make_shared<SnapshotCommand>();
    ASSERT_TRUE(serveUnpolled(server, command));
    const std::string body = R"({"req":"snapshot","data":{"id":"0"}})";
    FakeConnection a("POST", "/json", {}, body), b("POST", "/json", {}, body), c("POST", "/json", {}, body);
    auto answer = [&](FakeConnection& fake) {
        ++server.server->pass;
        EXPECT_EQ(server.handleEvent(fake.connection(), HttpdEvent::Request), HttpdResult::Done);
        EXPECT_EQ(fake.connection()->statusCode, 200);
        EXPECT_EQ(fake.flags() & kChunkedBody, kChunkedBody);
        fake.connection()->statusCode = 0;
        fake.netConnection()->flags = 0;
        return fake.take();
    };

    const std::string first = answer(a);
    EXPECT_NE(first.find("\"n\":1"), std::string::npos);
    EXPECT_EQ(answer(b), first);
    EXPECT_EQ(command->calls, 1);
    const std::string second = answer(a);
    EXPECT_NE(second.find("\"n\":2"), std::string::npos);
    EXPECT_EQ(answer(c), second);
    EXPECT_EQ(answer(b), second);
    EXPECT_EQ(command->calls, 2);
}

// A list that takes longer to make than a moment still answers the clients
// that asked for it meanwhile: else each of them would wait for one of its own.
TEST(HttpServer, ASlowSnapshotsReplyAnswersTheClientsThatAskedWhileItWasMade) {
    TestMoment moment;
    HttpServer server(&kNoFiles, std::chrono::system_clock::now, HttpdSettings(), moment.clock());
    auto command = boost::make_shared<SlowSnapshotCommand>(moment.ms);
    ASSERT_TRUE(serveUnpolled(server, command));
    const std::string body = R"({"req":"snapshot","data":{"id":"0"}})";
    FakeConnection a("POST", "/json", {}, body), b("POST", "/json", {}, body);
    ++server.server->pass;
    ASSERT_EQ(server.handleEvent(a.connection(), HttpdEvent::Request), HttpdResult::Done);
    ++server.server->pass;
    ASSERT_EQ(server.handleEvent(b.connection(), HttpdEvent::Request), HttpdResult::Done);
    EXPECT_EQ(b.sent(), a.sent());
    EXPECT_EQ(command->calls, 1);
}

#include "web/httpclient/HttpsClient.h"

#include "web/httpclient/HttpClientGroup.h"
#include "web/httpclient/TlsStandin.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Every call the client makes, in order.
struct Recorder : HttpResponseHandler {
    void onResponse(const boost::shared_ptr<HttpClient>& client) override {
        outcomes.push_back("body:" + client->content);
    }
    void onError(const boost::shared_ptr<HttpClient>&, const std::string& message) override {
        outcomes.push_back("error:" + message);
    }
    std::vector<std::string> outcomes;
};

// A client that finds the given addresses, in order, for any host name: as a
// resolver does, later on the event loop; at once, inside the call that asks;
// or only when the test calls answerNow.
class HttpsClientAt : public HttpsClient {
public:
    enum class Answer { Later, AtOnce, WhenTold };

    HttpsClientAt(boost::asio::io_context& io, boost::shared_ptr<boost::asio::ssl::context> context,
                  const HttpClientLimits& limits, const std::vector<std::string>& addresses,
                  Answer answer = Answer::Later)
        : HttpsClient(io, std::move(context), limits), answer(answer) {
        for (const auto& address : addresses) {
            endpoints.emplace_back(boost::asio::ip::make_address(address), 0);
        }
    }

    void answerNow() { handleResolve(boost::system::error_code(), endpoints); }

protected:
    void resolve() override {
        if (answer == Answer::AtOnce) {
            answerNow();
        } else if (answer == Answer::Later) {
            boost::asio::post(eventLoop, [self = boost::static_pointer_cast<HttpsClientAt>(shared_from_this())] {
                self->answerNow();
            });
        }
    }

private:
    Answer answer;
    std::vector<boost::asio::ip::tcp::endpoint> endpoints;
};

// A listener that never accepts, its backlog full: a connect to it hangs.
struct HangingListener {
    explicit HangingListener(const char* address) : listener(io, {boost::asio::ip::make_address(address), 443}) {
        listener.listen(0);
        for (int i = 0; i < 4; ++i) {
            fillers.push_back(std::make_unique<boost::asio::ip::tcp::socket>(io));
            fillers.back()->async_connect(listener.local_endpoint(), [](const boost::system::error_code&) {});
        }
        io.poll();
    }

    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor listener;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> fillers;
};

// A listener that takes connections into its backlog and never accepts: a
// connect to it succeeds, and a TLS handshake over it waits for ever.
struct SilentListener {
    explicit SilentListener(const char* address) : listener(io, {boost::asio::ip::make_address(address), 443}) {
        listener.listen();
    }

    // True once a connection to it is made, within the deadline.
    bool connected(std::chrono::milliseconds deadline) {
        pollfd pending{listener.native_handle(), POLLIN, 0};
        return ::poll(&pending, 1, static_cast<int>(deadline.count())) == 1;
    }

    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor listener;
};

class HttpsClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TlsStandin::folder(); }  // SSL_CERT_FILE, before the context

    const boost::shared_ptr<boost::asio::ssl::context>& context() {
        if (!tlsContext) {
            tlsContext = HttpsClient::makeContext();
        }
        return tlsContext;
    }

    boost::shared_ptr<HttpsClient> client(const HttpClientLimits& limits = HttpClientLimits()) {
        auto made = boost::make_shared<HttpsClient>(io, context(), limits);
        made->setResponseHandler(recorder);
        return made;
    }

    // Runs one request to its end and gives the one outcome.
    std::string post(const std::string& url, const std::string& body = "",
                     const HttpClientLimits& limits = HttpClientLimits()) {
        recorder->outcomes.clear();
        client(limits)->post(url, body);
        io.restart();
        io.run_for(15s);
        EXPECT_EQ(recorder->outcomes.size(), 1u);
        return recorder->outcomes.empty() ? "" : recorder->outcomes.front();
    }

    boost::asio::io_context io;
    boost::shared_ptr<boost::asio::ssl::context> tlsContext;
    boost::shared_ptr<Recorder> recorder = boost::make_shared<Recorder>();
};

TEST(HttpsClientUrl, SplitsHostAndPathAndKeepsAPortInTheHost) {
    struct Case {
        const char* url;
        bool parsed;
        const char* host;
        const char* path;
    };
    const Case cases[] = {
        {"https://example.org", true, "example.org", "/"},
        {"https://example.org/a/b?x=1&y=/z", true, "example.org", "/a/b?x=1&y=/z"},
        {"https://example.org:8443/p", true, "example.org:8443", "/p"},
        {"https://", true, "", "/"},
        {"http://example.org/", false, "", ""},
        {"HTTPS://example.org/", false, "", ""},
        {"https:/", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string host, path;
        ASSERT_EQ(HttpsClient::parseUrl(c.url, host, path), c.parsed);
        if (c.parsed) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(path, c.path);
        }
    }
}

TEST_F(HttpsClientTest, SendsTheRequestByteForByte) {
    TlsStandin service("127.0.0.21", "ok", "fine");
    struct Case {
        const char* url;
        std::string body;
        bool extraHeaders;
        std::string request;
    };
    const std::string fixed =
        "Accept: application/json,text/plain\r\nAccept-Encoding: gzip,deflate\r\n"
        "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\n";
    const Case cases[] = {
        {"https://127.0.0.21", "", false,
         "POST / HTTP/1.0\r\nHost: 127.0.0.21\r\n" + fixed + "Content-Length: 0\r\n\r\n"},
        {"https://127.0.0.21/api/ap_info.json?iata=LHR", "", false,
         "POST /api/ap_info.json?iata=LHR HTTP/1.0\r\nHost: 127.0.0.21\r\n" + fixed + "Content-Length: 0\r\n\r\n"},
        {"https://127.0.0.21/form", std::string("a=1&b=\xc3\xa9\0", 9), true,
         "POST /form HTTP/1.0\r\nHost: 127.0.0.21\r\n" + fixed +
             "Content-Length: 9\r\nB-Second: 2\r\nX-First: 1\r\n\r\n" + std::string("a=1&b=\xc3\xa9\0", 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        recorder->outcomes.clear();
        auto one = client();
        if (c.extraHeaders) {
            auto headers = boost::make_shared<HttpHeaders>();
            headers->headers["X-First"] = "1";
            headers->headers["B-Second"] = "2";
            one->setHeaders(headers);
        }
        one->post(c.url, c.body);
        one.reset();
        io.restart();
        io.run_for(15s);
        ASSERT_EQ(recorder->outcomes, std::vector<std::string>{"body:fine"});
        EXPECT_EQ(service.request(), c.request);
        // An address in the URL is checked against the certificate, and no
        // server name goes out for it.
        EXPECT_EQ(service.serverName(), "");
    }
}

TEST_F(HttpsClientTest, DeliversTheBodyUnpackedOrTheFault) {
    const std::string json = "{\"a\":[1,2,3],\"text\":\"" + std::string(3000, 'z') + "\"}";
    struct Case {
        const char* mode;
        std::string outcome;
    };
    const Case cases[] = {
        {"ok", "body:" + json},
        {"no-headers", "body:" + json},
        {"gzip", "body:" + json},
        {"x-gzip", "body:" + json},
        {"lower-gzip", "body:" + json},
        {"deflate", "body:" + json},
        {"raw-deflate", "body:" + json},
        {"html", "body:<html><body><h1>Service unavailable</h1></body></html>"},
        {"corrupt-gzip", "error:Error gzip decode"},
        {"404", "error:HTTP response code: 404"},
        {"bad-status", "error:Invalid HTTP response ICY"},
        {"huge", "error:Read error reply too large"},
        {"gzip-bomb", "error:Read error reply too large"},
        {"long-head", "error:Read error header block too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TlsStandin service("127.0.0.22", c.mode, json);
        EXPECT_EQ(post("https://127.0.0.22/x"), c.outcome);
    }
}

// Left packed, the body reaches the handler as received with its coding, and
// HttpClient::unpack gives what the client would have.
TEST_F(HttpsClientTest, LeavesTheBodyPackedWhenToldTo) {
    const std::string json = "{\"a\":[1,2,3],\"text\":\"" + std::string(3000, 'z') + "\"}";
    struct Case {
        const char* mode;
        const char* encoding;
        std::string unpacked;
    };
    const Case cases[] = {
        {"ok", "", "body:" + json},
        {"gzip", "gzip", "body:" + json},
        {"lower-gzip", "GZIP", "body:" + json},
        {"raw-deflate", "deflate", "body:" + json},
        {"corrupt-gzip", "gzip", "error:Error gzip decode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TlsStandin service("127.0.0.22", c.mode, json);
        std::string content;
        std::string encoding;
        struct Keeper : HttpResponseHandler {
            std::string& content;
            std::string& encoding;
            Keeper(std::string& content, std::string& encoding) : content(content), encoding(encoding) {}
            void onResponse(const boost::shared_ptr<HttpClient>& client) override {
                content = client->content;
                encoding = client->contentEncoding;
            }
            void onError(const boost::shared_ptr<HttpClient>&, const std::string& message) override {
                content = "error:" + message;
            }
        };
        auto made = client();
        made->setResponseHandler(boost::make_shared<Keeper>(content, encoding));
        made->leaveContentPacked();
        made->post("https://127.0.0.22/x", "");
        io.restart();
        io.run_for(15s);
        EXPECT_EQ(encoding, c.encoding);
        EXPECT_EQ(content == json, *c.encoding == '\0');
        const std::string error = HttpClient::unpack(encoding, content);
        EXPECT_EQ(error.empty() ? "body:" + content : "error:" + error, c.unpacked);
    }
}

// A body whole by its Content-Length or its last chunk is delivered however
// the connection ends (many servers close without the closing TLS message):
// bytes past the length are no part of it, and chunks come unpacked. One that
// they show cut is refused however the connection ends, one whose lengths
// disagree at once, and one without either is whole only at the closing TLS
// message: a bare close may have cut it.
TEST_F(HttpsClientTest, DeliversABodyOnlyWhenItIsWhole) {
    const std::string body = "METAR EGLL 121650Z";
    const std::string cutShort = "error:Read error reply cut short";
    const std::string truncated = "error:Read error stream truncated";
    const std::string unclear = "error:Read error reply framing invalid";
    struct Case {
        const char* mode;     // the reply's shape, then how the connection ends
        std::string outcome;  // "error:Read error " alone: any read error
    };
    const Case cases[] = {
        {"ok", "body:" + body},
        {"ok/fin", "body:" + body},
        {"long", "body:" + body},
        {"long/fin", "body:" + body},
        {"same-lengths", "body:" + body},
        {"two-lengths", unclear},
        {"length-list", unclear},
        {"chunked", "body:" + body},
        {"chunked/fin", "body:" + body},
        {"chunked-gzip", "body:" + body},
        {"no-length", "body:" + body},
        {"no-length/fin", truncated},
        {"short", cutShort},
        {"short/fin", truncated},
        {"short/reset", "error:Read error "},
        {"chunked-unended", cutShort},
        {"chunked-unended/fin", truncated},
        {"chunked-cut", cutShort},
        {"chunked-cut/fin", truncated},
        {"chunked-cut/reset", "error:Read error "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TlsStandin service("127.0.0.21", c.mode, body);
        const std::string outcome = post("https://127.0.0.21/x");
        if (c.outcome == "error:Read error ") {
            EXPECT_EQ(outcome.rfind(c.outcome, 0), 0u) << outcome;
        } else {
            EXPECT_EQ(outcome, c.outcome);
        }
    }
}

// A Content-Length past the limit is refused as soon as the headers are read,
// not once the body has filled the limit.
TEST_F(HttpsClientTest, RefusesALengthPastTheLimitAtTheHeaders) {
    const std::string body(200, 'b');
    struct Case {
        const char* mode;  // "short": a Content-Length 100 past the body, which is then cut
        size_t limit;
        std::string outcome;
    };
    const Case cases[] = {
        {"short", body.size() + 99, "error:Read error reply too large"},
        {"short", body.size() + 100, "error:Read error reply cut short"},
        {"ok", body.size(), "body:" + body},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.limit));
        TlsStandin service("127.0.0.21", c.mode, body);
        HttpClientLimits limits;
        limits.maxReplyBytes = c.limit;
        EXPECT_EQ(post("https://127.0.0.21/x", "", limits), c.outcome);
    }
}

TEST_F(HttpsClientTest, ReportsConnectionAndHandshakeFaults) {
    TlsStandin junk("127.0.0.23", "junk");
    TlsStandin otherName("127.0.0.24", "other-name");
    EXPECT_EQ(post("https://127.0.0.29/x"), "error:Connect host HTTPS127.0.0.29:443 error Connection refused");
    EXPECT_EQ(post("https://127.0.0.23/x").rfind("error:Connect host 127.0.0.23:443 error ", 0), 0u);
    EXPECT_EQ(post("https://127.0.0.24/x"), "error:Connect host 127.0.0.24:443 error certificate verify failed");
    EXPECT_EQ(post("ftp://127.0.0.24/x"), "error:Unable parse url");
}

// Where localhost comes as ::1 first (Debian's stock hosts file), the client
// goes on to 127.0.0.1.
TEST_F(HttpsClientTest, ChecksANameAndSendsItAsServerName) {
    TlsStandin service("127.0.0.1", "ok", "by name");
    EXPECT_EQ(post("https://localhost/n"), "body:by name");
    EXPECT_EQ(service.serverName(), "localhost");
}

TEST_F(HttpsClientTest, GivesUpOnAConnectionThatHangs) {
    HangingListener listener("127.0.0.26");
    HttpClientLimits limits;
    limits.connectTimeout = 200ms;
    EXPECT_EQ(post("https://127.0.0.26/slow", "", limits), "error:Connect timeout url https://127.0.0.26/slow");
}

// The host's addresses are tried in turn, each within its share of what is
// left of the connect limit, until one answers; the last one's fault is told.
TEST_F(HttpsClientTest, TriesTheHostsAddressesInTurn) {
    TlsStandin service("127.0.0.21", "ok", "answered");
    HangingListener hanging("127.0.0.26");
    const char* const refusing = "127.0.0.29";  // nothing listens there
    struct Case {
        std::vector<std::string> addresses;
        std::string outcome;
    };
    const Case cases[] = {
        {{"::1", "127.0.0.21"}, "body:answered"},
        {{refusing, "127.0.0.21"}, "body:answered"},
        {{"127.0.0.26", "127.0.0.21"}, "body:answered"},
        {{"127.0.0.26", refusing, "127.0.0.21"}, "body:answered"},
        {{"127.0.0.21", refusing}, "body:answered"},
        {{"127.0.0.26", refusing}, "error:Connect host HTTPSlocalhost:443 error Connection refused"},
        {{refusing, "127.0.0.26"}, "error:Connect timeout url https://localhost/x"},
    };
    HttpClientLimits limits;
    limits.connectTimeout = 2s;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.addresses));
        recorder->outcomes.clear();
        auto one = boost::make_shared<HttpsClientAt>(io, context(), limits, c.addresses);
        one->setResponseHandler(recorder);
        one->post("https://localhost/x", "");
        one.reset();
        io.restart();
        io.run_for(15s);
        EXPECT_EQ(recorder->outcomes, std::vector<std::string>{c.outcome});
    }
}

// A connection made in the same turn of the event loop as its limit runs out
// stands: the expiry, queued before the connect's completion cancelled the
// timer, neither ends the request nor moves on to the next address. The
// request goes on over that connection until its own limit ends it.
TEST_F(HttpsClientTest, AConnectionMadeAsItsLimitRunsOutStands) {
    SilentListener listener("127.0.0.27");
    HttpClientLimits limits;
    limits.connectTimeout = 20ms;
    limits.requestTimeout = 1s;
    const std::vector<std::vector<std::string>> cases{{"127.0.0.27"}, {"127.0.0.27", "127.0.0.29"}};
    for (const auto& addresses : cases) {
        SCOPED_TRACE(testing::PrintToString(addresses));
        recorder->outcomes.clear();
        auto one = boost::make_shared<HttpsClientAt>(io, context(), limits, addresses, HttpsClientAt::Answer::WhenTold);
        one->setResponseHandler(recorder);
        one->post("https://localhost/x", "");
        io.restart();
        io.poll();  // the start: it waits for the addresses
        one->answerNow();
        const auto connectLimit = std::chrono::steady_clock::now() + limits.connectTimeout;
        ASSERT_TRUE(listener.connected(5s));
        while (std::chrono::steady_clock::now() <= connectLimit) {
            std::this_thread::sleep_for(connectLimit - std::chrono::steady_clock::now());
        }
        // The connect's completion and the limit's expiry now run in one turn.
        io.poll();
        EXPECT_TRUE(recorder->outcomes.empty());
        one.reset();
        io.run_for(15s);
        EXPECT_EQ(recorder->outcomes, std::vector<std::string>{"error:Read timeout https://localhost/x"});
    }
}

// A resolver that answers inside the call that asks it: the connect limit
// that its answer arms is not taken over by the resolve limit.
TEST_F(HttpsClientTest, AnAnswerAtOnceKeepsTheConnectLimit) {
    HangingListener hanging("127.0.0.26");
    HttpClientLimits limits;
    limits.resolveTimeout = 2s;
    limits.connectTimeout = 200ms;
    auto one = boost::make_shared<HttpsClientAt>(io, context(), limits, std::vector<std::string>{"127.0.0.26"},
                                                 HttpsClientAt::Answer::AtOnce);
    one->setResponseHandler(recorder);
    one->post("https://localhost/x", "");
    one.reset();
    io.run_for(15s);
    EXPECT_EQ(recorder->outcomes, std::vector<std::string>{"error:Connect timeout url https://localhost/x"});
}

TEST_F(HttpsClientTest, EndsARequestThatIsNeverAnswered) {
    TlsStandin service("127.0.0.25", "silent");
    HttpClientLimits limits;
    limits.requestTimeout = 300ms;
    EXPECT_EQ(post("https://127.0.0.25/hang", "", limits), "error:Read timeout https://127.0.0.25/hang");
}

TEST_F(HttpsClientTest, ASecondPostLeavesTheRunningRequestAlone) {
    TlsStandin service("127.0.0.21", "ok", "first");
    auto one = client();
    one->post("https://127.0.0.21/1", "");
    one->post("https://127.0.0.21/2", "");
    io.run_for(15s);
    EXPECT_EQ(recorder->outcomes, (std::vector<std::string>{"error:Already started", "body:first"}));
    EXPECT_EQ(service.request().substr(0, 21), "POST /1 HTTP/1.0\r\nHos");
}

TEST_F(HttpsClientTest, AGroupCapsItsRequestsAndStopsThemAll) {
    TlsStandin service("127.0.0.25", "silent");
    auto group = boost::make_shared<HttpClientGroup>(2);
    auto first = client();
    auto second = client();
    auto third = client();
    ASSERT_TRUE(first->joinGroup(group));
    ASSERT_TRUE(second->joinGroup(group));
    EXPECT_FALSE(third->joinGroup(group));
    first->post("https://127.0.0.25/a", "");
    second->post("https://127.0.0.25/b", "");
    third.reset();
    // Both requests stand, waiting for an answer that never comes.
    const auto begin = std::chrono::steady_clock::now();
    while (group->size() == 2 && service.request().empty() && std::chrono::steady_clock::now() - begin < 10s) {
        io.run_for(20ms);
    }
    ASSERT_FALSE(service.request().empty());
    group->stopAll();
    EXPECT_EQ(group->size(), 0u);
    EXPECT_TRUE(first->isStopped());
    first.reset();
    second.reset();
    // Nothing is left to keep the loop running, and nobody was told anything.
    io.run_for(5s);
    EXPECT_TRUE(io.stopped());
    EXPECT_TRUE(recorder->outcomes.empty());
    // A closed group takes no one.
    EXPECT_FALSE(client()->joinGroup(group));
}

}  // namespace

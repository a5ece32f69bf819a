#include "web/AircraftInfoResponseHandler.h"

#include "core/Gzip.h"
#include "core/LogRepeatFilter.h"
#include "web/AnswerWorker.h"
#include "web/HttpResponse.h"
#include "web/HttpServer.h"
#include "web/ReplyCache.h"
#include "web/httpclient/HttpsClient.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <future>

#include <chrono>

namespace {

class AircraftInfoResponseHandlerTest : public ::testing::Test {
protected:
    // A client as the handler sees it at the end of its request.
    boost::shared_ptr<HttpClient> answered(const std::string& body) {
        auto client = boost::make_shared<HttpsClient>(io, context);
        client->content = body;
        return client;
    }

    AircraftInfoResponseHandler handlerFor(const std::string& key, bool plainText) {
        return AircraftInfoResponseHandler(response->id, server, cache, worker, unreadable, key, plainText);
    }

    // The one body chunk queued on the pending reply once the worker is done,
    // "" when none.
    std::string queued() {
        worker->waitIdle();
        const auto body = response->takePending().bodyChunks;
        return body.empty() ? std::string() : body.front();
    }

    boost::asio::io_context io;
    boost::shared_ptr<boost::asio::ssl::context> context = HttpsClient::makeContext();
    HttpServer server;
    ReplyCache cache;
    boost::shared_ptr<AnswerWorker> worker = boost::make_shared<AnswerWorker>();
    boost::shared_ptr<LogRepeatFilter> unreadable = AircraftInfoResponseHandler::makeUnreadableAnswers();
    boost::shared_ptr<HttpResponse> response = server.createResponse(0);
};

TEST_F(AircraftInfoResponseHandlerTest, AnswersAndCachesTheReply) {
    handlerFor("EGLL", false).onResponse(answered(R"({"name":"Heathrow"})"));
    EXPECT_EQ(queued(), "{\"data\":{\"name\":\"Heathrow\"},\"status\":\"OK\"}\n");
    // The reply's text: a cache hit sends it as it is.
    EXPECT_EQ(cache.get("EGLL"), "{\"data\":{\"name\":\"Heathrow\"},\"status\":\"OK\"}\n");

    response = server.createResponse(0);
    handlerFor("AIRPORTEGLL", true).onResponse(answered("METAR EGLL"));
    EXPECT_EQ(queued(), "{\"data\":\"METAR EGLL\",\"status\":\"OK\"}\n");
    EXPECT_EQ(cache.get("AIRPORTEGLL"), "{\"data\":\"METAR EGLL\",\"status\":\"OK\"}\n");

    // An empty text answer is answered but not kept.
    response = server.createResponse(0);
    handlerFor("TAF:EGLL", true).onResponse(answered(""));
    EXPECT_EQ(queued(), "{\"data\":\"\",\"status\":\"OK\"}\n");
    EXPECT_EQ(cache.get("TAF:EGLL"), "");
}

// The worker unpacks what the client left packed; a body that does not unpack
// is answered as the client would have reported it.
TEST_F(AircraftInfoResponseHandlerTest, UnpacksTheAnswerOnTheWorker) {
    const std::string json = R"({"photo":"x.jpg"})";
    struct Case {
        const char* encoding;
        std::string content;
        std::string reply;
    };
    const Case cases[] = {
        {"gzip", gzipString(json), "{\"data\":{\"photo\":\"x.jpg\"},\"status\":\"OK\"}\n"},
        {"X-GZIP", gzipString(json), "{\"data\":{\"photo\":\"x.jpg\"},\"status\":\"OK\"}\n"},
        {"identity", json, "{\"data\":{\"photo\":\"x.jpg\"},\"status\":\"OK\"}\n"},
        {"gzip", "\x1f\x8b\x08\x00garbage", "{\"message\":\"Error gzip decode\",\"status\":\"ERROR\"}\n"},
        {"deflate", "garbage", "{\"message\":\"Error deflate decode\",\"status\":\"ERROR\"}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        response = server.createResponse(0);
        cache.putSliding("4CA1F2", "old");
        auto client = answered(c.content);
        client->contentEncoding = c.encoding;
        handlerFor("4CA1F2", false).onResponse(client);
        EXPECT_EQ(queued(), c.reply);
        EXPECT_EQ(cache.get("4CA1F2"), c.reply.find("OK") != std::string::npos ? c.reply : "");
    }
}

TEST_F(AircraftInfoResponseHandlerTest, AnswersBusyWhenTheWorkerHasNoRoom) {
    worker = boost::make_shared<AnswerWorker>(0);
    cache.putSliding("EGLL", "old");
    handlerFor("EGLL", false).onResponse(answered(R"({"name":"Heathrow"})"));
    EXPECT_EQ(queued(), "{\"message\":\"Too many outside requests\",\"status\":\"ERROR\"}\n");
    EXPECT_EQ(cache.get("EGLL"), "");
}

// The bytes of the "api" replies as the reply tree gives them:
// the answer read by the property-tree JSON reader, written by the compact
// writer. Values lose their kind (a string of digits goes out bare, null as a
// string), an empty object or array is an empty string, an object whose keys
// are all empty is an array, and escapes follow the compact writer.
TEST_F(AircraftInfoResponseHandlerTest, RepliesKeepTheirBytes) {
    struct Case {
        std::string body;
        bool plainText;
        std::string data;  // "" when the answer is refused
    };
    const Case cases[] = {
        {R"({"name":"Heathrow","runways":[{"ident":"09L"}]})", false,
         R"({"name":"Heathrow","runways":[{"ident":"09L"}]})"},
        {"[]", false, R"("")"},
        {"{}", false, R"("")"},
        {R"("abc")", false, R"("abc")"},
        {"12.5", false, "12.5"},
        {"1e5", false, R"("1e5")"},
        {"-0", false, "-0"},
        {"true", false, "true"},
        {"null", false, R"("null")"},
        {R"({"a":"12","b":"true","c":null,"d":false,"e":"007","f":-0,"g":0.50,"h":"","i":"0.","j":1E+2})", false,
         R"({"a":12,"b":true,"c":"null","d":false,"e":"007","f":-0,"g":0.50,"h":"","i":"0.","j":"1E+2"})"},
        {R"({"":1,"":"x"})", false, R"([1,"x"])"},
        {R"({"":{"a":1},"b":2})", false, R"({"":{"a":1},"b":2})"},
        {R"({"a":{},"b":[],"c":[[]],"d":[{}],"e":[{"":[]}]})", false,
         R"({"a":"","b":"","c":[""],"d":[""],"e":[[""]]})"},
        {R"({"a":1,"a":2,"a.b":3})", false, R"({"a":1,"a":2,"a.b":3})"},
        {"\xEF\xBB\xBF \t{\"a\" :\r\n[ 1 , 2 ] } \n", false, R"({"a":[1,2]})"},
        {"\xEFxy[1]", false, "[1]"},
        {R"({"k\n\t\"\/\\\u00e9\u0001":"a\/b\n\r\b\f\t\u0001\u007f\u00e9\ud83d\ude00\"\\"})", false,
         "{\"k\\n\\t\\\"\\/\\\\\xC3\xA9\\u0001\":\"a\\/"
         "b\\\\n\\\\r\\\\b\\\\f\\u0009\\u0001\x7F\xC3\xA9\xF0\x9F\x98\x80\\\"\\\\\"}"},
        {"[\"\\u0000\",\"\xC0\x80\",\"\xF4\x8F\xBF\xBF\"]", false, "[\"\\u0000\",\"\xC0\x80\",\"\xF4\x8F\xBF\xBF\"]"},
        {std::string(64, '[') + std::string(64, ']'), false, std::string(63, '[') + "\"\"" + std::string(63, ']')},
        // Refused: no JSON document, or nested too deep.
        {"<html>busy</html>", false, ""},
        {"", false, ""},
        {" ", false, ""},
        {R"({"a":1,})", false, ""},
        {"[1 2]", false, ""},
        {R"({"a":01})", false, ""},
        {"{} x", false, ""},
        {"{'a':1}", false, ""},
        {"\"a\x01\"", false, ""},
        {"\"\xFF\"", false, ""},
        {"\"\x80\"", false, ""},
        {"\"\xC3\"", false, ""},
        {"\"\xE2\x82\"", false, ""},
        {R"("\ud800")", false, ""},
        {R"("\udc00")", false, ""},
        {R"("\ud800\u0041")", false, ""},
        {R"("\x")", false, ""},
        {R"("\u12")", false, ""},
        {"tru", false, ""},
        {"nul", false, ""},
        {"-", false, ""},
        {"1.", false, ""},
        {"1e", false, ""},
        {".5", false, ""},
        {"+1", false, ""},
        {"[1,]", false, ""},
        {"{\"a\"}", false, ""},
        {"{1:2}", false, ""},
        {std::string(65, '[') + std::string(65, ']'), false, ""},
        {"[" + std::string(65, '{') + "]", false, ""},
        // Text answers go into "data" as one string value.
        {"2026/12/12 16:50\nEGLL 121650Z 24010KT\r\n", true, R"("2026\/12\/12 16:50\\nEGLL 121650Z 24010KT\\r\\n")"},
        {"123", true, "123"},
        {"<html>\t\"x\"\x01</html>", true, "\"<html>\\u0009\\\"x\\\"\\u0001<\\/html>\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        response = server.createResponse(0);
        testing::internal::CaptureStdout();
        handlerFor(c.plainText ? "AIRPORTEGLL" : "EGLL", c.plainText).onResponse(answered(c.body));
        const std::string reply = queued();
        testing::internal::GetCapturedStdout();
        if (c.data.empty()) {
            EXPECT_EQ(reply, "{\"message\":\"Invalid api reponse\",\"status\":\"ERROR\"}\n");
        } else {
            EXPECT_EQ(reply, "{\"data\":" + c.data + ",\"status\":\"OK\"}\n");
        }
    }
}

// A JSON answer at the client's size limit, 4 MiB of small records: the
// event loop only hands it on (reading it there took about a second, during
// which no frame was relayed), and its cached reply is sent as it is.
TEST_F(AircraftInfoResponseHandlerTest, ALargeAnswerIsReadOffTheEventLoop) {
    std::string answer = "[";
    for (int n = 0; answer.size() < 4 * 1024 * 1024 - 64; ++n) {
        answer += (n ? ",{\"id\":" : "{\"id\":") + std::to_string(n) + R"(,"r":"5B-ABC","v":[1,2.5,true]})";
    }
    answer += "]";
    ASSERT_LE(answer.size(), size_t(4 * 1024 * 1024));

    // The worker is kept busy: an answer read on the event loop would be
    // queued by the time onResponse returns.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(worker->post([released] { released.wait(); }));
    auto handler = handlerFor("EGLL", false);
    handler.onResponse(answered(answer));
    EXPECT_TRUE(response->takePending().bodyChunks.empty());
    release.set_value();

    const std::string reply = queued();
    ASSERT_EQ(reply.substr(0, 35), R"({"data":[{"id":0,"r":"5B-ABC","v":[)");
    const std::string end = "true]}],\"status\":\"OK\"}\n";
    EXPECT_EQ(reply.substr(reply.size() - end.size()), end);
    EXPECT_EQ(cache.get("EGLL"), reply);
}

TEST_F(AircraftInfoResponseHandlerTest, ReportsAnUnreadableJsonAnswerAndCachesAMiss) {
    cache.putSliding("4CA1F2", "{\"old\":1}");
    testing::internal::CaptureStdout();
    handlerFor("4CA1F2", false).onResponse(answered("<html>busy</html>"));
    EXPECT_EQ(queued(), "{\"message\":\"Invalid api reponse\",\"status\":\"ERROR\"}\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cant't parse response <html>busy</html>\n");
    EXPECT_EQ(cache.get("4CA1F2"), "");
}

// An error page of megabytes, asked for again at every request: standard
// output gets its start and length once, then a count of the repeats.
TEST_F(AircraftInfoResponseHandlerTest, ShowsTheStartOfAnUnreadableAnswerAndCountsRepeats) {
    const std::string page = "<html>" + std::string(4 * 1024 * 1024 - 13, 'u') + "</html>";
    const std::string shown = "Cant't parse response <html>" + std::string(1018, 'u') + " ... (4194304 bytes)";
    const std::string other = "<html>" + std::string(1018, 'o');  // exactly 1 KiB: shown whole
    testing::internal::CaptureStdout();
    for (const std::string& answer : {page, page, page, other, page}) {
        response = server.createResponse(0);
        handlerFor("4CA1F2", false).onResponse(answered(answer));
        EXPECT_EQ(queued(), "{\"message\":\"Invalid api reponse\",\"status\":\"ERROR\"}\n");
    }
    unreadable.reset();  // the program's end tells what is pending
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              shown + "\nCant't parse response " + other + "\n" + shown + " (3 more)\n");
}

TEST_F(AircraftInfoResponseHandlerTest, AnswersAFailureAndForgetsTheKey) {
    cache.put("AIRPORTEGLL", "old", 600, false);
    handlerFor("AIRPORTEGLL", true).onError(answered(""), "HTTP response code: 404");
    EXPECT_EQ(queued(), "{\"message\":\"HTTP response code: 404\",\"status\":\"ERROR\"}\n");
    EXPECT_EQ(cache.get("AIRPORTEGLL"), "");
}

TEST_F(AircraftInfoResponseHandlerTest, ALateAnswerForAClosedConnectionIsDropped) {
    server.removeResponse(response->id);
    handlerFor("AIRPORTEGLL", true).onResponse(answered("METAR EGLL"));
    EXPECT_EQ(cache.get("AIRPORTEGLL"), "");  // a success is not cached
    cache.put("TAF:EGLL", "old", 600, false);
    handlerFor("TAF:EGLL", true).onError(answered(""), "Read timeout https://taf.test/");
    EXPECT_EQ(cache.get("TAF:EGLL"), "");  // a failure still forgets the key
    EXPECT_EQ(queued(), "");
}

}  // namespace

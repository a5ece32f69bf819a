#include "web/JsonProxy.h"

#include "web/HttpResponse.h"
#include "web/HttpServer.h"
#include "web/ReplyCache.h"
#include "web/httpclient/HttpClientGroup.h"
#include "web/httpclient/HttpsClient.h"

#include <boost/make_shared.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

namespace {

// The answers given at once, on the web server's thread: nothing reaches the
// event loop.
class JsonProxyTest : public ::testing::Test {
protected:
    std::string answer(const std::string& data) {
        boost::property_tree::ptree request;
        std::istringstream in(R"({"req":"api","data":)" + data + "}");
        boost::property_tree::read_json(in, request);
        const auto response = server.createResponse(0);
        proxy->executeAsync(request, nullptr, response.get());
        const auto body = response->takePending().bodyChunks;
        return body.empty() ? std::string() : body.front();
    }

    boost::asio::io_context io;
    HttpServer server;
    ReplyCache cache;
    boost::shared_ptr<HttpClientGroup> clients = boost::make_shared<HttpClientGroup>(0);  // always full
    boost::shared_ptr<JsonProxy> proxy =
        boost::make_shared<JsonProxy>(io, server, cache, HttpsClient::makeContext(), clients, OutsideHosts());
};

// The cache keeps the replies' texts: a hit sends the text as it is.
TEST_F(JsonProxyTest, AnswersFromTheCacheOrTurnsARequestAway) {
    cache.putSliding("EGLL", "{\"data\":{\"name\":\"Heathrow\"},\"status\":\"OK\"}\n");
    cache.put("AIRPORTEGLL", "{\"data\":\"METAR EGLL\",\"status\":\"OK\"}\n", 600, false);
    cache.putSliding("LHR", "");
    cache.put("EGLLNOTAM", "never read back", 600, false);
    struct Case {
        const char* data;
        const char* reply;
    };
    const Case cases[] = {
        {R"({"api":"airport","q":"EGLL"})", "{\"data\":{\"name\":\"Heathrow\"},\"status\":\"OK\"}\n"},
        {R"({"api":"metar","q":"EGLL"})", "{\"data\":\"METAR EGLL\",\"status\":\"OK\"}\n"},
        // An empty entry is a miss.
        {R"({"api":"airport","q":"LHR"})", "{\"message\":\"Too many outside requests\",\"status\":\"ERROR\"}\n"},
        // Not in the cache (or never read from it), and no room for another
        // outside request.
        {R"({"api":"taf","q":"EGLL"})", "{\"message\":\"Too many outside requests\",\"status\":\"ERROR\"}\n"},
        {R"({"api":"notam","q":"EGLL","offset":"0"})",
         "{\"message\":\"Too many outside requests\",\"status\":\"ERROR\"}\n"},
        {R"({"api":"image","q":"4ca1f2"})", "{\"message\":\"Incorrect icao\",\"status\":\"ERROR\"}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(answer(c.data), c.reply);
    }
    EXPECT_EQ(io.poll(), 0u);
    EXPECT_EQ(proxy->name(), "api");
    EXPECT_TRUE(proxy->isAsync());
}

// A hit of a 4 MiB reply costs a copy, not a reading of the answer (that took
// about a second of the web server's thread per hit).
TEST_F(JsonProxyTest, ALargeCachedReplyIsSentAsItIs) {
    std::string reply = "{\"data\":[";
    for (int n = 0; reply.size() < 4 * 1024 * 1024; ++n) {
        reply += (n ? ",{\"id\":" : "{\"id\":") + std::to_string(n) + R"(,"r":"5B-ABC","v":[1,2.5,true]})";
    }
    reply += "],\"status\":\"OK\"}\n";
    cache.putSliding("EGLL", reply);
    boost::property_tree::ptree request;
    request.put("data.api", "airport");
    request.put("data.q", "EGLL");
    const auto response = server.createResponse(0);
    proxy->executeAsync(request, nullptr, response.get());
    const auto body = response->takePending().bodyChunks;
    ASSERT_EQ(body.size(), 1u);
    EXPECT_TRUE(body.front() == reply);
}

}  // namespace

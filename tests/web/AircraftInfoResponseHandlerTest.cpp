#include "web/AircraftInfoResponseHandler.h"

#include "web/HttpResponse.h"
#include "web/HttpServer.h"
#include "web/ReplyCache.h"
#include "web/httpclient/HttpsClient.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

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
        return AircraftInfoResponseHandler(response->id, server, cache, key, plainText);
    }

    // The one body chunk queued on the pending reply, "" when none.
    std::string queued() {
        std::lock_guard<std::mutex> lock(response->mutex);
        return response->bodyChunks.empty() ? std::string() : response->bodyChunks.front();
    }

    boost::asio::io_context io;
    boost::shared_ptr<boost::asio::ssl::context> context = HttpsClient::makeContext();
    HttpServer server;
    ReplyCache cache;
    boost::shared_ptr<HttpResponse> response = server.createResponse(0);
};

TEST_F(AircraftInfoResponseHandlerTest, AnswersAndCachesTheServiceAnswer) {
    handlerFor("EGLL", false).onResponse(answered(R"({"name":"Heathrow"})"));
    EXPECT_EQ(queued(), "{\"data\":{\"name\":\"Heathrow\"},\"status\":\"OK\"}\n");
    EXPECT_EQ(cache.get("EGLL"), R"({"name":"Heathrow"})");
}

TEST_F(AircraftInfoResponseHandlerTest, ReportsAnUnreadableJsonAnswerAndCachesAMiss) {
    cache.putSliding("4CA1F2", "{\"old\":1}");
    testing::internal::CaptureStdout();
    handlerFor("4CA1F2", false).onResponse(answered("<html>busy</html>"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cant't parse response <html>busy</html>\n");
    EXPECT_EQ(queued(), "{\"message\":\"Invalid api reponse\",\"status\":\"ERROR\"}\n");
    EXPECT_EQ(cache.get("4CA1F2"), "");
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

#pragma once

#include "web/httpclient/HttpResponseHandler.h"

#include <cstdint>
#include <string>

class HttpServer;
class ReplyCache;

// The end of one outside request of the "api" command, on the event loop: the
// answer goes to the browser's pending reply when its connection is still
// there, and into the cache (an empty text for a failure, read as a miss).
class AircraftInfoResponseHandler : public HttpResponseHandler {
public:
    static constexpr char kInvalidReply[] = "Invalid api reponse";
    static constexpr int32_t kPlainTextSeconds = 600;

    AircraftInfoResponseHandler(uint32_t responseId, HttpServer& server, ReplyCache& cache, std::string cacheKey,
                                bool plainText);

    void onResponse(const boost::shared_ptr<HttpClient>& client) override;
    void onError(const boost::shared_ptr<HttpClient>& client, const std::string& message) override;

private:
    void store(const std::string& value);

    const uint32_t responseId;
    HttpServer& server;
    ReplyCache& cache;
    const std::string cacheKey;
    const bool plainText;
};

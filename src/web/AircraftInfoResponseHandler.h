#pragma once

#include "web/httpclient/HttpResponseHandler.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

class AnswerWorker;
class HttpResponse;
class HttpServer;
class ReplyCache;

// The end of one outside request of the "api" command. On the event loop it
// only takes the answer as received and hands it to the AnswerWorker, which
// unpacks it, reads it and writes the reply: the browser's pending reply gets
// it when its connection is still there, and the cache keeps the reply's text
// (an empty text for a failure, read as a miss), so that a cache hit is
// answered without reading the answer again.
class AircraftInfoResponseHandler : public HttpResponseHandler {
public:
    static constexpr char kInvalidReply[] = "Invalid api reponse";
    // The worker has as many answers waiting as it takes.
    static constexpr char kBusyReply[] = "Too many outside requests";
    static constexpr int32_t kPlainTextSeconds = 600;

    // The client must leave its content packed (HttpClient::leaveContentPacked):
    // unpacking is the worker's job too.
    AircraftInfoResponseHandler(uint32_t responseId, HttpServer& server, ReplyCache& cache,
                                boost::shared_ptr<AnswerWorker> worker, std::string cacheKey, bool plainText);

    void onResponse(const boost::shared_ptr<HttpClient>& client) override;
    void onError(const boost::shared_ptr<HttpClient>& client, const std::string& message) override;

private:
    // On the worker: everything that takes time in proportion to the answer.
    static void finish(ReplyCache& cache, const std::string& cacheKey, bool plainText,
                       const std::string& contentEncoding, std::string answer, HttpResponse& response);
    static void store(ReplyCache& cache, const std::string& cacheKey, bool plainText, const std::string& value);

    const uint32_t responseId;
    HttpServer& server;
    ReplyCache& cache;
    const boost::shared_ptr<AnswerWorker> worker;
    const std::string cacheKey;
    const bool plainText;
};

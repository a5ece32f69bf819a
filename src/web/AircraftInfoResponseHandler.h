#pragma once

#include "web/httpclient/HttpResponseHandler.h"

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

class AnswerWorker;
class LogRepeatFilter;
class HttpResponse;
class HttpServer;
class ReplyCache;

// The end of one outside request of the "api" command. On the event loop it
// only takes the answer as received and hands it to the AnswerWorker, which
// unpacks it, reads it and writes the reply: the browser's pending reply gets
// it when its connection is still there, and the cache keeps the reply's text
// (an empty text for a failure, read as a miss), so that a cache hit is
// answered without reading the answer again. An answer that does not read is
// shown on standard output, cut to its start, and a service that keeps
// failing alike is summarised there, not repeated.
class AircraftInfoResponseHandler : public HttpResponseHandler {
public:
    static constexpr char kInvalidReply[] = "Invalid api reponse";
    // How much of an unreadable answer is shown: an error page of megabytes,
    // asked for again at every request, would flood standard output.
    static constexpr size_t kShownAnswerBytes = 1024;
    // Alike lines are summarised at most once in this period, and so many
    // different ones (one per failing service) are counted apart.
    static constexpr std::chrono::seconds kRepeatPeriod{60};
    static constexpr size_t kRepeatLines = 4;
    // After an answer this large the worker gives the freed memory back.
    static constexpr size_t kLargeAnswerBytes = 1024 * 1024;
    // The worker has as many answers waiting as it takes.
    static constexpr char kBusyReply[] = "Too many outside requests";
    static constexpr int32_t kPlainTextSeconds = 600;

    // The client must leave its content packed (HttpClient::leaveContentPacked):
    // unpacking is the worker's job too.
    AircraftInfoResponseHandler(uint32_t responseId, HttpServer& server, ReplyCache& cache,
                                boost::shared_ptr<AnswerWorker> worker,
                                boost::shared_ptr<LogRepeatFilter> unreadableAnswers, std::string cacheKey,
                                bool plainText);

    // The filter that the handlers of one worker share for the lines of
    // unreadable answers: standard output, kRepeatPeriod, kRepeatLines. Used
    // on the worker only.
    static boost::shared_ptr<LogRepeatFilter> makeUnreadableAnswers();
    // "Cant't parse response " and the answer, or its first kShownAnswerBytes
    // and " ... (N bytes)" when longer.
    static std::string unreadableLine(const std::string& answer);

    void onResponse(const boost::shared_ptr<HttpClient>& client) override;
    void onError(const boost::shared_ptr<HttpClient>& client, const std::string& message) override;

private:
    // On the worker: everything that takes time in proportion to the answer.
    static void finish(ReplyCache& cache, LogRepeatFilter& unreadableAnswers, const std::string& cacheKey,
                       bool plainText, const std::string& contentEncoding, std::string answer, HttpResponse& response);
    static void store(ReplyCache& cache, const std::string& cacheKey, bool plainText, const std::string& value);

    const uint32_t responseId;
    HttpServer& server;
    ReplyCache& cache;
    const boost::shared_ptr<AnswerWorker> worker;
    const boost::shared_ptr<LogRepeatFilter> unreadableAnswers;
    const std::string cacheKey;
    const bool plainText;
};

#include "web/AircraftInfoResponseHandler.h"

#include "core/LogRepeatFilter.h"
#include "web/AnswerWorker.h"
#include "web/HttpResponse.h"
#include "web/HttpServer.h"
#include "web/OutsideRequest.h"
#include "web/ReplyCache.h"
#include "web/httpclient/HttpClient.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include <exception>
#include <iostream>
#include <utility>

namespace {

// The blocks of an answer of megabytes, its reply and the cache entries it
// pushed out are freed in the middle of the allocator's heaps, which glibc
// keeps: with answers coming one after another the resident size grew to
// twice what was in use. Its free pages go back to the system here.
void giveBackFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

AircraftInfoResponseHandler::AircraftInfoResponseHandler(uint32_t responseId, HttpServer& server, ReplyCache& cache,
                                                         boost::shared_ptr<AnswerWorker> worker,
                                                         boost::shared_ptr<LogRepeatFilter> unreadableAnswers,
                                                         std::string cacheKey, bool plainText)
    : responseId(responseId),
      server(server),
      cache(cache),
      worker(std::move(worker)),
      unreadableAnswers(std::move(unreadableAnswers)),
      cacheKey(std::move(cacheKey)),
      plainText(plainText) {}

// Standard output, not the log: the page is no event of the program.
boost::shared_ptr<LogRepeatFilter> AircraftInfoResponseHandler::makeUnreadableAnswers() {
    return boost::make_shared<LogRepeatFilter>(kRepeatLines, kRepeatPeriod, [](LogLevel, const std::string& line) {
        std::cout << line << "\n" << std::flush;
    });
}

std::string AircraftInfoResponseHandler::unreadableLine(const std::string& answer) {
    std::string line = "Cant't parse response ";
    if (answer.size() <= kShownAnswerBytes) {
        return line + answer;
    }
    line.append(answer, 0, kShownAnswerBytes);
    return line + " ... (" + std::to_string(answer.size()) + " bytes)";
}

void AircraftInfoResponseHandler::store(ReplyCache& cache, const std::string& cacheKey, bool plainText,
                                        const std::string& value) {
    if (plainText) {
        cache.put(cacheKey, value, kPlainTextSeconds, false);
    } else {
        cache.putSliding(cacheKey, value);
    }
}

// Nothing here takes time in proportion to the answer: the body moves to the
// worker as it is.
void AircraftInfoResponseHandler::onResponse(const boost::shared_ptr<HttpClient>& client) {
    // The share keeps the reply alive until the worker has queued it, even
    // when the browser's connection closes meanwhile.
    auto response = server.findResponse(responseId);
    if (!response) {
        return;
    }
    ReplyCache& replies = cache;
    const bool posted = worker->post([&replies, unreadable = unreadableAnswers, key = cacheKey, plain = plainText,
                                      encoding = std::move(client->contentEncoding),
                                      answer = std::move(client->content), response]() mutable {
        try {
            const size_t received = answer.size();
            finish(replies, *unreadable, key, plain, encoding, std::move(answer), *response);
            if (received >= kLargeAnswerBytes) {
                giveBackFreedMemory();
            }
        } catch (const std::exception&) {
            // No memory for the reply of a huge answer: the browser is told.
            response->sendJson(errorReply(kInvalidReply));
            store(replies, key, plain, std::string());
            throw;
        }
    });
    if (!posted) {
        response->sendJson(errorReply(kBusyReply));
        store(cache, cacheKey, plainText, std::string());
    }
}

void AircraftInfoResponseHandler::finish(ReplyCache& cache, LogRepeatFilter& unreadableAnswers,
                                         const std::string& cacheKey, bool plainText,
                                         const std::string& contentEncoding, std::string answer,
                                         HttpResponse& response) {
    unreadableAnswers.flushDue();
    const std::string unpackError = HttpClient::unpack(contentEncoding, answer);
    if (!unpackError.empty()) {
        response.sendJson(errorReply(unpackError));
        store(cache, cacheKey, plainText, std::string());
        return;
    }
    std::string reply = answerReply(answer, plainText);
    if (reply.empty()) {
        unreadableAnswers.log(LogLevel::Error, unreadableLine(answer));
        response.sendJson(errorReply(kInvalidReply));
        store(cache, cacheKey, plainText, std::string());
        return;
    }
    // An empty text answer is not kept: the next request asks again.
    store(cache, cacheKey, plainText, answer.empty() ? std::string() : reply);
    response.sendJsonText(std::move(reply));
}

void AircraftInfoResponseHandler::onError(const boost::shared_ptr<HttpClient>&, const std::string& message) {
    if (const auto response = server.findResponse(responseId)) {
        response->sendJson(errorReply(message));
    }
    store(cache, cacheKey, plainText, std::string());
}

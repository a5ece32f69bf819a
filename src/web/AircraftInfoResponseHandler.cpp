#include "web/AircraftInfoResponseHandler.h"

#include "web/HttpResponse.h"
#include "web/HttpServer.h"
#include "web/OutsideRequest.h"
#include "web/ReplyCache.h"
#include "web/httpclient/HttpClient.h"

#include <boost/property_tree/ptree.hpp>

#include <iostream>

AircraftInfoResponseHandler::AircraftInfoResponseHandler(uint32_t responseId, HttpServer& server, ReplyCache& cache,
                                                         std::string cacheKey, bool plainText)
    : responseId(responseId), server(server), cache(cache), cacheKey(std::move(cacheKey)), plainText(plainText) {}

void AircraftInfoResponseHandler::store(const std::string& value) {
    if (plainText) {
        cache.put(cacheKey, value, kPlainTextSeconds, false);
    } else {
        cache.putSliding(cacheKey, value);
    }
}

void AircraftInfoResponseHandler::onResponse(const boost::shared_ptr<HttpClient>& client) {
    // The share keeps the reply alive while it is queued, even when the
    // browser's connection closes meanwhile.
    const auto response = server.findResponse(responseId);
    if (!response) {
        return;
    }
    const std::string& body = client->content;
    boost::property_tree::ptree reply;
    if (dataReply(body, plainText, reply)) {
        store(body);
    } else {
        // Standard output, not the log: the page may be long and is no event.
        std::cout << "Cant't parse response " << body << "\n" << std::flush;
        reply = errorReply(kInvalidReply);
        store(std::string());
    }
    response->sendJson(reply);
}

void AircraftInfoResponseHandler::onError(const boost::shared_ptr<HttpClient>&, const std::string& message) {
    if (const auto response = server.findResponse(responseId)) {
        response->sendJson(errorReply(message));
    }
    store(std::string());
}

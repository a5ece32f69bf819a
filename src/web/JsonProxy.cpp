/*
 * Answers each "api" request. A fault found while building the outside request, or a cache hit, is
 * answered at once. Otherwise an HTTPS client joins the shared group, and its response handler
 * answers the pending reply later, by the reply's id. One AnswerWorker and one set of
 * unreadable-answer lines are made per proxy and shared by all its requests.
 */
#include "web/JsonProxy.h"

#include "core/LogRepeatFilter.h"
#include "web/AircraftInfoResponseHandler.h"
#include "web/AnswerWorker.h"
#include "web/HttpResponse.h"
#include "web/OutsideRequest.h"
#include "web/ReplyCache.h"
#include "web/httpclient/HttpClientGroup.h"
#include "web/httpclient/HttpsClient.h"

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include <utility>

JsonProxy::JsonProxy(boost::asio::io_context& eventLoop, HttpServer& server, ReplyCache& cache,
                     boost::shared_ptr<boost::asio::ssl::context> tlsContext,
                     boost::shared_ptr<HttpClientGroup> clients, OutsideHosts hosts)
    : eventLoop(eventLoop),
      server(server),
      cache(cache),
      tlsContext(std::move(tlsContext)),
      clients(std::move(clients)),
      hosts(std::move(hosts)),
      worker(boost::make_shared<AnswerWorker>()),
      unreadableAnswers(AircraftInfoResponseHandler::makeUnreadableAnswers()) {}

JsonProxy::~JsonProxy() {
    worker->stop();
}

const std::string& JsonProxy::name() const {
    static const std::string kName = "api";
    return kName;
}

void JsonProxy::executeAsync(const boost::property_tree::ptree& request, boost::shared_ptr<HttpRequest>,
                             HttpResponse* response) {
    OutsideRequest outside;
    // An empty fault means `outside` was filled and may be sent.
    const std::string fault = OutsideRequest::build(request, hosts, outside);
    if (!fault.empty()) {
        response->sendJson(errorReply(fault));
        return;
    }
    if (outside.answerFromCache) {
        // The cache keeps whole reply texts: a hit reads nothing again.
        std::string cached = cache.get(outside.cacheKey);
        // An empty cached text counts as a miss and falls through to an outside request.
        if (!cached.empty()) {
            response->sendJsonText(std::move(cached));
            return;
        }
    }
    auto client = boost::make_shared<HttpsClient>(eventLoop, tlsContext);
    // When the group is full the client is not started and is released on return.
    if (!client->joinGroup(clients)) {
        response->sendJson(errorReply(kBusyMessage));
        return;
    }
    client->setHeaders(boost::make_shared<HttpHeaders>());
    client->leaveContentPacked();
    // The handler gets the reply's id, not the pointer, and finds the reply again through the
    // server's registry of pending replies.
    client->setResponseHandler(boost::make_shared<AircraftInfoResponseHandler>(
        response->id, server, cache, worker, unreadableAnswers, outside.cacheKey, outside.plainText));
    // The client starts on the event loop; it keeps itself and its handler
    // alive until the request has ended.
    client->post(outside.url, outside.body);
}

#pragma once

#include "web/BaseCommand.h"
#include "web/OutsideHosts.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/shared_ptr.hpp>

#include <string>

class AnswerWorker;
class HttpClientGroup;
class HttpServer;
class LogRepeatFilter;
class ReplyCache;

// The "api" command: airport information, aircraft photos, METAR, TAF and
// NOTAM pages from the outside information services. A faulty request and a
// cached reply are answered at once on the web server's thread; anything
// else goes out as one HTTPS request on the event loop, answered later by an
// AircraftInfoResponseHandler through the pending reply, whose reply is made
// on the command's AnswerWorker, never on the event loop.
class JsonProxy : public BaseCommand {
public:
    // Beyond the group's number of outside requests at once.
    static constexpr char kBusyMessage[] = "Too many outside requests";

    JsonProxy(boost::asio::io_context& eventLoop, HttpServer& server, ReplyCache& cache,
              boost::shared_ptr<boost::asio::ssl::context> tlsContext, boost::shared_ptr<HttpClientGroup> clients,
              OutsideHosts hosts);
    // Ends the worker: an answer that comes later is dropped.
    ~JsonProxy() override;

    void executeAsync(const boost::property_tree::ptree& request, boost::shared_ptr<HttpRequest> httpRequest,
                      HttpResponse* response) override;
    const std::string& name() const override;
    bool isAsync() const override { return true; }

private:
    boost::asio::io_context& eventLoop;
    HttpServer& server;
    ReplyCache& cache;
    const boost::shared_ptr<boost::asio::ssl::context> tlsContext;
    const boost::shared_ptr<HttpClientGroup> clients;
    const OutsideHosts hosts;
    const boost::shared_ptr<AnswerWorker> worker;
    // The lines of the unreadable answers, written on the worker.
    const boost::shared_ptr<LogRepeatFilter> unreadableAnswers;
};

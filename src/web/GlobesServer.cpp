#include "web/GlobesServer.h"

#include "core/Logger.h"
#include "routing/CounterSink.h"
#include "routing/GlobesTable.h"
#include "web/HttpRequest.h"
#include "web/httpd/HttpdReply.h"
#include "web/httpd/NetConnection.h"

#include <boost/make_shared.hpp>

#include <exception>

GlobesServer::GlobesServer(GlobesTable& table, uint32_t port, const std::string& tableName,
                           const std::string& stationId, WallClock clock, HttpdSettings settings)
    : table_(table),
      path_("/" + tableName),
      port_(port),
      stationId_(stationId),
      name_("GlobeS(" + std::to_string(port) + ":" + tableName + ":" + stationId + ")"),
      clock_(std::move(clock)),
      settings_(settings) {
    settings_.name = name_;
}

GlobesServer::~GlobesServer() {
    stop();
}

void GlobesServer::start() {
    server_ = mg_create_server(this, &GlobesServer::onEvent, settings_);
    if (server_ == nullptr) {
        logError("Error mg_create_server()");
        return;
    }
    if (setOption(server_, "listening_port", std::to_string(port_).c_str()) != nullptr) {
        // The server object stays for stop to destroy; nothing polls it.
        logError("Error set listening_port");
        return;
    }
    stopFlag_ = false;
    pollThread_ = std::thread([this] { run(); });
    Logger::log(LogLevel::Info, name_ + " started");
}

void GlobesServer::stop() {
    if (stopFlag_.exchange(true)) {
        return;
    }
    if (pollThread_.joinable()) {
        pollThread_.join();
    }
    Logger::log(LogLevel::Info, name_ + " stopped");
    if (server_ != nullptr) {
        destroyServer(&server_);
    }
}

uint32_t GlobesServer::listeningPort() const {
    if (server_ == nullptr || server_->listeningSocket < 0) {
        return 0;
    }
    return ntohs(server_->listeningAddress.sin_port);
}

void GlobesServer::run() {
    while (!stopFlag_) {
        pollServer(server_, int(kPollWait.count()));
    }
}

HttpdResult GlobesServer::onEvent(HttpdConnection* connection, HttpdEvent event) {
    auto* self = static_cast<GlobesServer*>(connection->serverParam);
    switch (event) {
    case HttpdEvent::Request:
        return self->handleRequest(boost::make_shared<HttpRequest>(connection, unixSeconds(self->clock_())));
    case HttpdEvent::Close:
        return HttpdResult::Done;
    default:
        // The library writes its own replies (400, 413, 505) to what never reaches us.
        return HttpdResult::NotHandled;
    }
}

HttpdResult GlobesServer::handleRequest(const boost::shared_ptr<HttpRequest>& request) {
    if (request->method == "GET" && request->uri == path_) {
        try {
            sendTable(request, table_.dump(stationId_));
        } catch (const std::exception& error) {
            sendError(request, std::string("Internal error ") + error.what());
        }
    } else {
        sendError(request, "Invalid table name");
    }
    return HttpdResult::Done;
}

void GlobesServer::sendTable(const boost::shared_ptr<HttpRequest>& request, const std::string& text) {
    HttpdConnection* connection = request->connection;
    sendStatus(connection, 200);
    sendHeader(connection, "Content-Type", "text/plain");
    sendHeader(connection, "Content-Length", std::to_string(text.size()).c_str());
    NetConnection* net = connection->netConnection;
    // A plain body of exactly Content-Length bytes: the header block is ended
    // here and the chunked framing is never begun.
    const bool whole = bufferAppend(&net->sendBuffer, "\r\n", 2) == 2 &&
                       bufferAppend(&net->sendBuffer, text.data(), text.size()) == text.size();
    if (!whole) {
        // No room for the table: a cut reply would leave the client waiting for the rest.
        net->flags |= kCloseNow;
        return;
    }
    if (counters_ != nullptr) {
        counters_->addCounter(CounterSink::kOutputBytes, text.size());
    }
}

// The error reply is chunked and carries no Content-Length: a body framed both
// ways is one that clients and proxies may read differently.
void GlobesServer::sendError(const boost::shared_ptr<HttpRequest>& request, const std::string& message) {
    HttpdConnection* connection = request->connection;
    sendStatus(connection, 403);
    sendHeader(connection, "Content-Type", "text/plain");
    beginChunkedBody(connection);
    writeChunk(connection->netConnection, message.data(), message.size());
}

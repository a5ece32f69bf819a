/*
 * Producers on any thread queue a deferred reply's status, headers and body parts under the mutex.
 * The poll thread collects them in one batch through takePending, which swaps the queues out, so
 * each part is handed over exactly once and none is seen half-queued.
 */
#include "web/HttpResponse.h"

#include "web/JsonParserWrite.h"

#include <boost/property_tree/ptree.hpp>

#include <sstream>

void HttpResponse::addHeader(const std::string& name, const std::string& value) {
    MutexLock lock(mutex_);
    headers_.emplace_back(name, value);
}

void HttpResponse::sendChunk(int32_t status, std::string chunk) {
    MutexLock lock(mutex_);
    bodyChunks_.push_back(std::move(chunk));
    status_ = status;
}

void HttpResponse::sendJson(const boost::property_tree::ptree& reply) {
    std::ostringstream text;
    boost::property_tree::json_parser::write_json_internal_tiny(text, reply);
    sendJsonText(text.str());
}

void HttpResponse::sendJsonText(std::string text) {
    MutexLock lock(mutex_);
    // The body goes chunked, so it carries no Content-Length.
    headers_.emplace_back("Content-Type", "application/json");
    bodyChunks_.push_back(std::move(text));
    status_ = 200;
    finished_ = true;
}

// Status 0 means nothing is decided yet, so nothing is taken; after that, writeStatus and
// writeHeaders are true only on the first take, and later takes carry only newly queued parts.
HttpResponse::Pending HttpResponse::takePending() {
    MutexLock lock(mutex_);
    Pending pending;
    pending.status = status_;
    if (status_ == 0) {
        return pending;
    }
    pending.writeStatus = !statusSent_;
    statusSent_ = true;
    pending.writeHeaders = !headersSent_;
    headersSent_ = true;
    pending.headers.swap(headers_);
    pending.bodyChunks.swap(bodyChunks_);
    pending.finished = finished_;
    return pending;
}

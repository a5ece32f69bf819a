#include "web/HttpResponse.h"

#include "web/JsonParserWrite.h"

#include <boost/property_tree/ptree.hpp>

#include <sstream>

void HttpResponse::addHeader(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex);
    headers.emplace_back(name, value);
}

void HttpResponse::sendJson(const boost::property_tree::ptree& reply) {
    std::ostringstream text;
    boost::property_tree::json_parser::write_json_internal_tiny(text, reply);
    sendJsonText(text.str());
}

void HttpResponse::sendJsonText(std::string text) {
    std::lock_guard<std::mutex> lock(mutex);
    // The body goes chunked, so it carries no Content-Length.
    headers.emplace_back("Content-Type", "application/json");
    bodyChunks.push_back(std::move(text));
    status = 200;
    finished = true;
}

HttpResponse::Pending HttpResponse::takePending() {
    std::lock_guard<std::mutex> lock(mutex);
    Pending pending;
    pending.status = status;
    if (status == 0) {
        return pending;
    }
    pending.writeStatus = !statusSent;
    statusSent = true;
    pending.writeHeaders = !headersSent;
    headersSent = true;
    pending.headers.swap(headers);
    pending.bodyChunks.swap(bodyChunks);
    pending.finished = finished;
    return pending;
}

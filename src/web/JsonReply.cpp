/*
 * Writes a property tree as a JSON reply on the request's connection: compact text with any
 * pre-written fragments, gzipped when the request accepts it, then the status, content type,
 * keep-alive choice and encoding headers, and last the body as one chunk, or nothing for HEAD.
 */
#include "web/JsonReply.h"

#include "core/Gzip.h"
#include "core/JsonFragments.h"
#include "web/HttpRequest.h"
#include "web/JsonParserWrite.h"
#include "web/httpd/HttpdReply.h"
#include "web/httpd/NetConnection.h"

#include <boost/property_tree/ptree.hpp>

#include <utility>

void sendJsonReply(const boost::shared_ptr<HttpRequest>& request, const boost::property_tree::ptree& reply) {
    sendJsonReply(request, reply, JsonFragments());
}

void sendJsonReply(const boost::shared_ptr<HttpRequest>& request, const boost::property_tree::ptree& reply,
                   const JsonFragments& fragments) {
    std::string text = boost::property_tree::json_parser::tinyJsonText(reply, fragments);
    // A HEAD reply is still compressed, since its Content-Length must match the encoded body it
    // would have carried.
    const std::string body = request->acceptsGzip ? gzipString(text) : std::move(text);

    HttpdConnection* connection = request->connection;
    sendStatus(connection, 200);
    sendHeader(connection, "Content-Type", "application/json");
    sendHeader(connection, "Connection", shouldKeepAlive(connection) ? "keep-alive" : "close");
    if (request->acceptsGzip) {
        sendHeader(connection, "Content-Encoding", "gzip");
    }
    if (request->isHead()) {
        sendHeader(connection, "Content-Length", std::to_string(body.size()).c_str());
        // The blank line ends the header block.
        bufferAppend(&connection->netConnection->sendBuffer, "\r\n", 2);
        return;
    }
    // A chunked body carries no Content-Length.
    beginChunkedBody(connection);
    writeChunk(connection->netConnection, body.data(), body.size());
}

/*
 * Copies one request out of the library's connection into owned strings, so it stays usable after
 * the event; a null text field becomes an empty string.
 */
#include "web/HttpRequest.h"

#include "web/httpd/HttpdConnection.h"
#include "web/httpd/HttpdReply.h"

namespace {

std::string textOrEmpty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

HttpRequest::HttpRequest(HttpdConnection* connection, int64_t time)
    : method(textOrEmpty(connection->requestMethod)),
      uri(textOrEmpty(connection->uri)),
      httpVersion(textOrEmpty(connection->httpVersion)),
      queryString(textOrEmpty(connection->queryString)),
      remoteIp(connection->remoteIp),
      remotePort(connection->remotePort),
      connection(connection),
      time(time) {
    if (connection->content != nullptr) {
        // contentLength bounds the copy instead of a terminating NUL, so a body holding NUL bytes
        // is kept whole.
        body.assign(connection->content, connection->contentLength);
    }
    const char* encoding = getHeader(connection, "Accept-Encoding");
    // Case-sensitive on purpose: "GZIP" alone does not count.
    acceptsGzip = encoding != nullptr && std::string(encoding).find("gzip") != std::string::npos;
}

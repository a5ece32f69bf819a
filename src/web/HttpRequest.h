#pragma once

#include <cstdint>
#include <string>

struct HttpdConnection;

// One received request, copied out of the library's connection so that an
// asynchronous command may keep it beyond the request event.
class HttpRequest {
public:
    HttpRequest(HttpdConnection* connection, int64_t time);

    bool isHead() const { return method == "HEAD"; }

    std::string method;
    std::string uri;  // decoded path without the query
    std::string httpVersion;
    std::string queryString;
    std::string remoteIp;
    int32_t remotePort = 0;
    // Valid only while the library's Request event for it is being handled.
    HttpdConnection* connection = nullptr;
    std::string body;  // may hold NUL bytes
    bool acceptsGzip = false;
    int64_t time = 0;  // Unix seconds at which handling began
};

#pragma once

#include <boost/shared_ptr.hpp>

#include <string>

class HttpClient;

// The outcome of one client request: exactly one of the two calls, on the
// client's event loop. The handler must not hold its client.
class HttpResponseHandler {
public:
    virtual ~HttpResponseHandler() = default;

    // The whole body is in client->content, already unpacked when it came
    // gzip- or deflate-coded, unless the client was told to leave it packed
    // (HttpClient::leaveContentPacked, HttpClient::contentEncoding).
    virtual void onResponse(const boost::shared_ptr<HttpClient>& client) = 0;
    virtual void onError(const boost::shared_ptr<HttpClient>& client, const std::string& message) = 0;
};

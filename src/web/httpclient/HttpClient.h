#pragma once

#include "web/httpclient/HttpHeaders.h"
#include "web/httpclient/HttpResponseHandler.h"

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class HttpClientGroup;

// The bounds of one request; the defaults are the program's, a test may
// shorten them.
struct HttpClientLimits {
    std::chrono::milliseconds resolveTimeout{3000};
    std::chrono::milliseconds connectTimeout{3000};
    // From the start of the request to its end, below the 30 s after which the
    // browser's connection is closed as idle, and below the page's own wait for
    // an outside answer (webapp/src/rpc.js), which counts on this limit: the
    // page shows the error that ends the request, not a wait of its own.
    std::chrono::milliseconds requestTimeout{20000};
    // The status line and the header block together.
    size_t maxHeaderBytes = 64 * 1024;
    // The body as received, and its content once its transfer codings are
    // undone; a Content-Length announcing more is refused at once.
    size_t maxReplyBytes = 4 * 1024 * 1024;
};

// The state of one outside request and its time limits. Every handler runs on
// the event loop given at construction; the client has no lock. It must be
// owned by a shared pointer before its request starts: every pending operation
// holds one, so the caller may let go of it at once.
class HttpClient : public boost::enable_shared_from_this<HttpClient> {
public:
    explicit HttpClient(boost::asio::io_context& eventLoop, const HttpClientLimits& limits = HttpClientLimits());
    virtual ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void setHeaders(const boost::shared_ptr<HttpHeaders>& headers) { requestHeaders = headers; }
    void setResponseHandler(const boost::shared_ptr<HttpResponseHandler>& responseHandler) {
        handler = responseHandler;
    }

    // Counts the client among the group's live requests until it stops; false
    // (and no membership) when the group is full or closed. Any thread, before
    // the request is posted.
    bool joinGroup(const boost::shared_ptr<HttpClientGroup>& group);

    // The body reaches the handler as received, with `contentEncoding` set,
    // for the handler to unpack where the time it takes stalls nothing.
    void leaveContentPacked() { unpackContent = false; }
    // Unpacks a body of the given Content-Encoding (any case; gzip and x-gzip,
    // deflate; anything else is left as it is) in place. Answers the error
    // message ("Error gzip decode", "Error deflate decode"; the content is
    // then cleared), or "" on success. Any thread.
    static std::string unpack(const std::string& contentEncoding, std::string& content);
    // Ends the request without a report; nothing when it has ended already.
    void stop();
    bool isStopped() const { return stopped; }

    std::string content;  // the reply body
    // Its Content-Encoding, "" when none, set before the handler's onResponse
    // when the content is left packed.
    std::string contentEncoding;
    boost::shared_ptr<HttpHeaders> responseHeaders;

protected:
    // Closes the connection's socket, so that its pending operations end.
    virtual void closeConnection() = 0;

    // A completion after the request ended, or of a cancelled operation:
    // every handler returns at once on it.
    bool isStale(const boost::system::error_code& error) const {
        return stopped || error == boost::asio::error::operation_aborted;
    }
    void report(const std::string& message);
    void reportAndStop(const std::string& message);
    // True when the group this client belongs to has been closed: the request
    // must not start.
    bool groupClosed() const;

    // The resolve limit, then each connection attempt's, on the one stage
    // timer; onExpiry runs when the stage is still the one armed for.
    void armResolveTimer();
    void armStageTimer(boost::asio::steady_timer::duration limit, const char* timerError,
                       std::function<void()> onExpiry);
    // The stage is over (its operation completed): an expiry of its limit
    // that is already queued must not act.
    void endStage();
    void onStageTimer(const boost::system::error_code& error, unsigned armedStage, const char* timerError,
                      const std::function<void()>& onExpiry);
    void armRequestTimer();
    void onRequestTimer(const boost::system::error_code& error);

    boost::asio::io_context& eventLoop;
    HttpClientLimits limits;
    boost::asio::ip::tcp::resolver resolver;
    boost::asio::steady_timer timer;         // the resolve limit, then the connection attempts
    unsigned stage = 0;                      // counts the stages armed on `timer` and ended
    boost::asio::steady_timer requestTimer;  // the whole request
    boost::asio::streambuf requestBuffer;
    boost::asio::streambuf responseBuffer;
    boost::shared_ptr<HttpHeaders> requestHeaders;
    boost::shared_ptr<HttpResponseHandler> handler;
    std::string host;
    int32_t port = 443;
    std::string path;
    std::string url;
    bool stopped = true;
    bool unpackContent = true;

private:
    void leaveGroup();

    boost::weak_ptr<HttpClientGroup> group;
};

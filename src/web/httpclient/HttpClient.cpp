/*
 * Carries the parts of an outside request that do not depend on the connection: membership among a
 * group's live requests, body unpacking, error reports to the handler, and two timers. The stage
 * timer bounds the resolve and then each connection attempt, and a stage counter voids late
 * expiries; the request timer bounds the whole request. stop cancels everything pending, closes
 * the connection through the derived class and leaves the group.
 */
#include "web/httpclient/HttpClient.h"

#include "core/Gzip.h"
#include "web/httpclient/HttpClientGroup.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/asio/error.hpp>
#include <boost/make_shared.hpp>

HttpClient::HttpClient(boost::asio::io_context& eventLoop, const HttpClientLimits& limits)
    : responseHeaders(boost::make_shared<HttpHeaders>()),
      eventLoop(eventLoop),
      limits(limits),
      resolver(eventLoop),
      timer(eventLoop),
      requestTimer(eventLoop),
      responseBuffer(limits.maxHeaderBytes),
      requestHeaders(boost::make_shared<HttpHeaders>()) {}

// The derived class has closed the connection already; what is left is the
// place among the live requests.
HttpClient::~HttpClient() {
    leaveGroup();
}

bool HttpClient::joinGroup(const boost::shared_ptr<HttpClientGroup>& newGroup) {
    // The weak pointer is stored only once the group accepts, so a refused client has nothing to
    // leave.
    if (!newGroup->add(shared_from_this())) {
        return false;
    }
    group = newGroup;
    return true;
}

void HttpClient::leaveGroup() {
    // lock gives null once the group is destroyed, and then there is nothing to remove from.
    if (const auto current = group.lock()) {
        current->remove(this);
    }
    group.reset();
}

bool HttpClient::groupClosed() const {
    const auto current = group.lock();
    return current && current->isClosed();
}

std::string HttpClient::unpack(const std::string& contentEncoding, std::string& content) {
    const std::string name = boost::algorithm::to_lower_copy(contentEncoding);
    // A substring test after lowering, so "x-gzip" and "GZIP" both take the gzip branch.
    const bool gzip = name.find("gzip") != std::string::npos;
    try {
        if (gzip) {
            content = gunzipString(content);
        } else if (name.find("deflate") != std::string::npos) {
            content = inflateString(content);
        }
    } catch (const std::exception&) {
        // A half-decoded body is never passed on.
        content.clear();
        return gzip ? "Error gzip decode" : "Error deflate decode";
    }
    return std::string();
}

void HttpClient::stop() {
    // A timer and a completion may both end the request; only the first call acts.
    if (stopped) {
        return;
    }
    stopped = true;
    timer.cancel();
    requestTimer.cancel();
    resolver.cancel();
    closeConnection();
    requestHeaders.reset();
    leaveGroup();
}

void HttpClient::report(const std::string& message) {
    if (handler) {
        handler->onError(shared_from_this(), message);
    }
}

void HttpClient::reportAndStop(const std::string& message) {
    report(message);
    stop();
}

void HttpClient::armResolveTimer() {
    armStageTimer(limits.resolveTimeout, "Resolve timer ",
                  [this] { reportAndStop("Resolve host " + host + " timeout"); });
}

void HttpClient::armStageTimer(boost::asio::steady_timer::duration limit, const char* timerError,
                               std::function<void()> onExpiry) {
    // Raising the stage before arming gives any expiry still queued from the previous arming an
    // older stage, so it is ignored.
    ++stage;
    timer.expires_after(limit);
    timer.async_wait([self = shared_from_this(), armedStage = stage, timerError,
                      onExpiry = std::move(onExpiry)](const boost::system::error_code& error) {
        self->onStageTimer(error, armedStage, timerError, onExpiry);
    });
}

void HttpClient::endStage() {
    ++stage;
    timer.cancel();
}

void HttpClient::armRequestTimer() {
    requestTimer.expires_after(limits.requestTimeout);
    requestTimer.async_wait(
        [self = shared_from_this()](const boost::system::error_code& error) { self->onRequestTimer(error); });
}

// A cancel does not reach an expiry that is already queued: one that comes
// in the same turn as its operation's completion, or before the timer was
// armed again for the next stage. Only the stage it was armed for counts.
void HttpClient::onStageTimer(const boost::system::error_code& error, unsigned armedStage, const char* timerError,
                              const std::function<void()>& onExpiry) {
    // A timer armed at stage 3 and ended by endStage, which moves the stage to 4, delivers a
    // queued expiry carrying 3, and that expiry returns here.
    if (isStale(error) || armedStage != stage) {
        return;
    }
    if (error) {
        reportAndStop(timerError + error.message());
        return;
    }
    onExpiry();
}

void HttpClient::onRequestTimer(const boost::system::error_code& error) {
    if (isStale(error)) {
        return;
    }
    // Any expiry other than a cancellation ends the request, whatever stage it is in.
    reportAndStop("Read timeout " + url);
}

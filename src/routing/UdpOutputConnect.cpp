/*
 * Sends each buffer as one UDP datagram to an endpoint found by an asynchronous resolve, and runs
 * a cycle of resolve, limit and retry wait around it. The resolve and its limit timer race, and
 * `resolving_` lets only the first of them to finish act. A failed resolve or send clears `ready_`
 * and waits `kRetrySeconds` units before resolving again, while send drops buffers. stop cancels
 * every pending operation, and each handler checks `stopped_` first.
 */
#include "routing/UdpOutputConnect.h"

#include "core/Logger.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

UdpOutputConnect::UdpOutputConnect(boost::asio::io_context& ioContext, std::chrono::milliseconds second)
    : BaseOutputServer(ioContext),
      second_(second),
      socket_(ioContext),
      resolver_(ioContext),
      resolveTimer_(ioContext),
      retryTimer_(ioContext, second, " try resolve in ") {}

boost::shared_ptr<UdpOutputConnect> UdpOutputConnect::self() {
    return boost::static_pointer_cast<UdpOutputConnect>(shared_from_this());
}

void UdpOutputConnect::start() {
    boost::system::error_code error;
    // The one socket every send uses; a failure here throws before any resolve starts.
    socket_.open(udp::v4(), error);
    if (error) {
        throw boost::system::system_error(error, name + " open");
    }
    resolve();
}

void UdpOutputConnect::stop() {
    // A second call returns here; the handlers that the cancels below complete with
    // operation_aborted also find stopped_ set and do nothing.
    if (stopped_) {
        return;
    }
    stopped_ = true;
    ready_ = false;
    resolving_ = false;
    resolveTimer_.cancel();
    retryTimer_.cancel();
    resolver_.cancel();
    boost::system::error_code ignored;
    socket_.close(ignored);
}

void UdpOutputConnect::send(const SharedBuffer& buffer) {
    if (stopped_ || !ready_) {
        return;
    }
    // The handler holds `keep` and `buffer`, so the object and the bytes being sent stay alive
    // until the send completes.
    auto keep = self();
    socket_.async_send_to(
        boost::asio::buffer(*buffer), destination_,
        [keep, buffer](const boost::system::error_code& error, size_t count) { keep->handleSend(error, count); });
}

void UdpOutputConnect::resolve() {
    resolving_ = true;
    auto keep = self();
    // Not limited to the address families configured here: a host whose only
    // interface is loopback must still resolve "localhost".
    resolver_.async_resolve(udp::v4(), host, std::to_string(uint16_t(port)), udp::resolver::numeric_service,
                            [keep](const boost::system::error_code& error, const udp::resolver::results_type& results) {
                                keep->handleResolve(error, results);
                            });
    // The limit on this resolve: with a `second` of 1000 ms it is 15000 ms.
    resolveTimer_.expires_after(second_ * kRetrySeconds);
    resolveTimer_.async_wait([keep](const boost::system::error_code& error) { keep->handleResolveTimer(error); });
}

void UdpOutputConnect::handleResolveTimer(const boost::system::error_code& error) {
    if (stopped_ || !resolving_ || error == boost::asio::error::operation_aborted) {
        return;
    }
    if (error) {
        // The resolve still runs and moves the cycle on when it ends.
        logError(name + " resolve timer " + error.message());
        return;
    }
    // The limit won the race: with resolving_ cleared, the cancelled resolve's completion returns
    // at its first check.
    resolving_ = false;
    resolver_.cancel();
    logError(name + " resolve host " + host + " timeout");
    scheduleResolve();
}

void UdpOutputConnect::handleResolve(const boost::system::error_code& error,
                                     const udp::resolver::results_type& results) {
    // Cleared: given up at its limit.
    if (stopped_ || !resolving_ || error == boost::asio::error::operation_aborted) {
        return;
    }
    resolving_ = false;
    resolveTimer_.cancel();
    if (error || results.empty()) {
        // An empty result with no error is logged as host_not_found, so the line always carries a
        // reason.
        const boost::system::error_code reason = error ? error : boost::asio::error::host_not_found;
        logError(name + " can't resolve host " + host + " " + reason.message());
        scheduleResolve();
        return;
    }
    Logger::log(LogLevel::Info, name + " start sending");
    // Only the first result's address is kept; the port is taken from `port`.
    destination_ = udp::endpoint(results.begin()->endpoint().address(), uint16_t(port));
    ready_ = true;
}

void UdpOutputConnect::scheduleResolve() {
    auto keep = self();
    retryTimer_.wait(name, kRetrySeconds,
                     [keep](const boost::system::error_code& error) { keep->handleRetryTimer(error); });
}

void UdpOutputConnect::handleRetryTimer(const boost::system::error_code& error) {
    if (stopped_) {
        return;
    }
    if (error) {
        // Waiting again rather than leaving the output dead for the rest of the run.
        logError(name + " reconnect timer " + error.message());
        scheduleResolve();
        return;
    }
    resolve();
}

void UdpOutputConnect::handleSend(const boost::system::error_code& error, size_t) {
    if (stopped_ || !error || error == boost::asio::error::operation_aborted) {
        return;
    }
    logError(name + " write " + error.message());
    // Sends in flight beside the failed one may fail too; one retry is enough.
    if (ready_) {
        // Cleared before the wait is scheduled, so other in-flight sends that fail after this one
        // find ready_ false and schedule no second wait.
        ready_ = false;
        scheduleResolve();
    }
}

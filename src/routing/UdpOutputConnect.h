#pragma once

#include "core/RetryTimer.h"
#include "routing/BaseOutputServer.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// outConnectUdp: sends every buffer of its format as one datagram to a host
// resolved once. After a failed resolve or send it resolves again later, and
// drops every buffer until then: nothing is kept to be sent late.
class UdpOutputConnect : public BaseOutputServer {
public:
    // Both the limit on one resolve and the wait before the next one.
    static constexpr uint32_t kRetrySeconds = 15;

    // `second` is the unit of the waits (a second in the program).
    explicit UdpOutputConnect(boost::asio::io_context& ioContext,
                              std::chrono::milliseconds second = std::chrono::milliseconds(1000));

    // Throws the system error "open" when the socket cannot be opened.
    void start() override;
    void stop() override;
    void send(const SharedBuffer& buffer) override;

    bool isReady() const { return ready_; }

    std::string host;
    uint32_t port = 0;

protected:
    // The retry wait's completion: a test hands it the failure that a real
    // timer cannot be made to produce.
    void handleRetryTimer(const boost::system::error_code& error);

private:
    void handleResolveTimer(const boost::system::error_code& error);
    void handleResolve(const boost::system::error_code& error,
                       const boost::asio::ip::udp::resolver::results_type& results);
    void handleSend(const boost::system::error_code& error, size_t count);

    using udp = boost::asio::ip::udp;

    boost::shared_ptr<UdpOutputConnect> self();
    void resolve();
    void scheduleResolve();

    std::chrono::milliseconds second_;
    bool stopped_ = false;
    udp::socket socket_;
    udp::resolver resolver_;
    boost::asio::steady_timer resolveTimer_;  // the limit on one resolve
    RetryTimer retryTimer_;
    udp::endpoint destination_;
    bool ready_ = false;
    // A resolve is current: its completion, or its limit, moves the cycle on;
    // whichever comes second finds it cleared and changes nothing.
    bool resolving_ = false;
};

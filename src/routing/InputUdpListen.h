#pragma once

#include "routing/BaseInputServer.h"
#include "routing/InputUdpSession.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/shared_ptr.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>

// inServerUdp: takes datagrams on a port of every IPv4 interface; each sender
// (address and port) is a session of its own, with its own Decoder.
//
// Senders come and go without a word over UDP, so a sender that falls silent
// is dropped after a while, and the number of senders is bounded: a port open
// to the world would otherwise keep a Decoder for every address that ever
// sent it a packet.
class InputUdpListen : public BaseInputServer {
public:
    // The largest datagram IPv4 can carry fits: a longer one would be cut
    // without notice and its rest lost from the middle of the stream.
    static constexpr size_t kReceiveBufferSize = 64 * 1024;
    static constexpr std::chrono::milliseconds kSenderIdleLimit{10 * 60 * 1000};
    static constexpr size_t kMaxSenders = 256;
    // After a failed receive, so that a receive that keeps failing at once
    // does not spin and flood the log.
    static constexpr std::chrono::milliseconds kReceiveRetryPause{100};

    InputUdpListen(boost::asio::io_context& ioContext, MessageSink& sink,
                   std::chrono::milliseconds senderIdleLimit = kSenderIdleLimit, size_t maxSenders = kMaxSenders);
    // Stops every sender's session still held.
    ~InputUdpListen() override;

    // Throws a system error named after the step that failed ("open", "bind").
    // The socket is not opened for address reuse: a second instance on the
    // same port must fail here rather than silently take the input over.
    void start() override;
    void stop() override;

    // The port bound once started (the system's choice when configured as 0).
    uint16_t localPort() const;
    size_t senderCount() const { return sessions.size(); }

    uint32_t port = 0;

private:
    using udp = boost::asio::ip::udp;
    using Clock = std::chrono::steady_clock;

    struct Sender {
        boost::shared_ptr<InputUdpSession> session;
        Clock::time_point lastHeard;
        std::list<udp::endpoint>::iterator place;  // in byActivity_
    };
    using Senders = std::map<udp::endpoint, Sender>;

    boost::shared_ptr<InputUdpListen> self();
    void startReceive();
    void handleReceive(const boost::system::error_code& error, size_t count);
    void pauseReceiving();
    // Finds the sender's session, or makes one (dropping the least recently
    // heard sender when the bound is reached), and notes the sender as heard now.
    boost::shared_ptr<InputUdpSession> sessionOf(const udp::endpoint& endpoint);
    void endSession(Senders::iterator sender);
    void armExpiry();
    void handleExpiry(const boost::system::error_code& error);

    bool stopped_ = false;
    std::chrono::milliseconds senderIdleLimit_;
    size_t maxSenders_;
    Senders sessions;
    std::list<udp::endpoint> byActivity_;  // least recently heard first
    udp::socket socket_;
    udp::endpoint sender_;  // the source of the datagram being received
    boost::asio::steady_timer expiryTimer_;
    bool expiryArmed_ = false;
    boost::asio::steady_timer retryTimer_;
    std::array<uint8_t, kReceiveBufferSize> receiveBuffer_;
};

/*
 * Listens for IPv4 datagrams and hands each one to a session keyed by its source address and port,
 * making the session on first sight. The sessions map holds each sender's session and last-heard
 * time; byActivity_ lists the same endpoints, least recently heard first, and each Sender keeps an
 * iterator to its own node so it can be moved or erased in constant time. New senders past the
 * bound push out the front of that list, and a single timer armed for the front drops senders idle
 * past the limit. Failed receives wait briefly before retrying, and stop ends every session before
 * closing the socket.
 */
#include "routing/InputUdpListen.h"

#include "core/Logger.h"

#include <boost/asio/error.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>

// A bound of 0 is raised to 1, because with 0 the very first sender would make sessionOf evict the
// front of an empty list.
InputUdpListen::InputUdpListen(boost::asio::io_context& ioContext, MessageSink& sink,
                               std::chrono::milliseconds senderIdleLimit, size_t maxSenders)
    : BaseInputServer(ioContext, sink),
      senderIdleLimit_(senderIdleLimit),
      maxSenders_(maxSenders == 0 ? 1 : maxSenders),
      socket_(ioContext),
      expiryTimer_(ioContext),
      retryTimer_(ioContext) {}

InputUdpListen::~InputUdpListen() {
    for (auto& entry : sessions) {
        entry.second.session->stop();
    }
}

boost::shared_ptr<InputUdpListen> InputUdpListen::self() {
    return boost::static_pointer_cast<InputUdpListen>(shared_from_this());
}

void InputUdpListen::start() {
    boost::system::error_code error;
    socket_.open(udp::v4(), error);
    if (error) {
        throw boost::system::system_error(error, name + " open");
    }
    socket_.bind(udp::endpoint(boost::asio::ip::address_v4::any(), uint16_t(port)), error);
    if (error) {
        throw boost::system::system_error(error, name + " bind");
    }
    Logger::log(LogLevel::Info, name + " started");
    startReceive();
}

void InputUdpListen::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    while (!sessions.empty()) {
        endSession(sessions.begin());
    }
    boost::system::error_code ignored;
    socket_.close(ignored);
    expiryTimer_.cancel();
    retryTimer_.cancel();
    Logger::log(LogLevel::Info, name + " stopped");
}

uint16_t InputUdpListen::localPort() const {
    boost::system::error_code error;
    const auto endpoint = socket_.local_endpoint(error);
    return error ? 0 : endpoint.port();
}

void InputUdpListen::startReceive() {
    auto keep = self();
    socket_.async_receive_from(
        boost::asio::buffer(receiveBuffer_), sender_,
        [keep](const boost::system::error_code& error, size_t count) { keep->handleReceive(error, count); });
}

void InputUdpListen::handleReceive(const boost::system::error_code& error, size_t count) {
    if (stopped_) {
        return;
    }
    // A cancellation that does not come from stop is not a failure, so receiving goes on at once
    // without the pause.
    if (error == boost::asio::error::operation_aborted) {
        startReceive();
        return;
    }
    if (error) {
        logError(name + " receive error " + error.message());
        pauseReceiving();
        return;
    }
    // sender_ holds the source of the datagram just taken, so it must be read here, before
    // startReceive lets the next receive overwrite it.
    sessionOf(sender_)->received(receiveBuffer_.data(), count);
    startReceive();
}

void InputUdpListen::pauseReceiving() {
    retryTimer_.expires_after(kReceiveRetryPause);
    auto keep = self();
    retryTimer_.async_wait([keep](const boost::system::error_code& error) {
        if (keep->stopped_ || error == boost::asio::error::operation_aborted) {
            return;
        }
        keep->startReceive();
    });
}

boost::shared_ptr<InputUdpSession> InputUdpListen::sessionOf(const udp::endpoint& endpoint) {
    const Clock::time_point now = Clock::now();
    auto found = sessions.find(endpoint);
    if (found != sessions.end()) {
        Sender& sender = found->second;
        sender.lastHeard = now;
        // Moving the node to the end keeps the list in heard order, and the iterator stored in
        // Sender stays valid.
        byActivity_.splice(byActivity_.end(), byActivity_, sender.place);
        return sender.session;
    }
    // At the bound the sender heard least recently is ended. For example, with 256 senders held, a
    // datagram from a 257th address drops the front of byActivity_ first.
    if (sessions.size() >= maxSenders_) {
        endSession(sessions.find(byActivity_.front()));
    }
    auto session = boost::make_shared<InputUdpSession>(ioContext(), messageSink());
    session->name = name + " " + endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
    const auto place = byActivity_.insert(byActivity_.end(), endpoint);
    sessions.emplace(endpoint, Sender{session, now, place});
    session->start();
    // When a wait is already pending this does nothing, which is enough: the new sender is at the
    // back, and the wait for the front still comes due first.
    armExpiry();
    return session;
}

void InputUdpListen::endSession(Senders::iterator sender) {
    // The session is copied out first so that it stays alive for its stop after its map entry has
    // gone.
    const auto session = sender->second.session;
    byActivity_.erase(sender->second.place);
    sessions.erase(sender);
    session->stop();
}

// One wait, for the sender heard least recently; it is armed again for the
// next one when it ends.
void InputUdpListen::armExpiry() {
    if (expiryArmed_ || byActivity_.empty()) {
        return;
    }
    expiryArmed_ = true;
    // The wait ends when the oldest sender reaches the limit. For example, heard at T with a
    // 10-minute limit, it fires at T+10min; if that sender was heard in between, handleExpiry
    // finds it younger and simply arms again.
    expiryTimer_.expires_at(sessions.at(byActivity_.front()).lastHeard + senderIdleLimit_);
    auto keep = self();
    expiryTimer_.async_wait([keep](const boost::system::error_code& error) { keep->handleExpiry(error); });
}

void InputUdpListen::handleExpiry(const boost::system::error_code& error) {
    expiryArmed_ = false;
    if (stopped_ || error == boost::asio::error::operation_aborted) {
        return;
    }
    const Clock::time_point now = Clock::now();
    while (!byActivity_.empty()) {
        const auto oldest = sessions.find(byActivity_.front());
        // Because the list is ordered by last-heard time, the first sender still within the limit
        // means every one behind it is too.
        if (now - oldest->second.lastHeard < senderIdleLimit_) {
            break;
        }
        endSession(oldest);
    }
    armExpiry();
}

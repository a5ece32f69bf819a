#pragma once

#include "core/Logger.h"
#include "core/RetryTimer.h"
#include "routing/TcpSession.h"
#include "routing/TcpSessionOwner.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/make_shared.hpp>

#include <chrono>
#include <cstdint>
#include <string>

// The waits of a TCP client connector.
struct TcpClientTiming {
    std::chrono::milliseconds resolveLimit{10000};
    std::chrono::milliseconds connectLimit{10000};
    // The reconnect wait is counted in these (seconds in the program).
    std::chrono::milliseconds reconnectUnit{1000};
};

// The first reconnect wait, and the wait after every connection that succeeded.
constexpr uint32_t kFirstReconnectDelay = 10;

// The wait after one of `delay` units: doubled, at most 600, then 10 less and
// a random 0 to 19 more, never below 10. The random numbers are seeded once
// per process, so that clients of many instances do not retry in step.
uint32_t nextReconnectDelay(uint32_t delay);

// The connection cycle of every TCP client connector: resolve the host (a
// numeric address is taken as it is), connect with a time limit, run a Session
// on the connection, and after any failure or disconnection try again after a
// growing, randomised wait, for the whole run. `Base` is the connector's side.
//
// Every resolve, connect and timer completion carries the number of the step
// it belongs to; one that arrives after the cycle moved on (a limit that
// expired while the connect completed, a resolve given up) changes nothing.
template <class Base, class Session>
class TcpClient : public Base, public TcpSessionOwner {
public:
    // `baseArgs` build the connector's side (the event loop, and an input's sink).
    template <class... BaseArgs>
    explicit TcpClient(const TcpClientTiming& timing, BaseArgs&... baseArgs)
        : Base(baseArgs...),
          timing_(timing),
          resolver_(this->ioContext()),
          timer_(this->ioContext()),
          reconnectTimer_(this->ioContext(), timing.reconnectUnit, " reconnect in ") {}

    ~TcpClient() override {
        if (session) {
            session->forgetOwner();
            session->stop();
            session->closeSocket();
        }
    }

    void start() override {
        stopped_ = false;
        connected_ = false;
        resolve();
    }

    // Ends the session, or gives up the connect in flight by closing its
    // socket, so that shut-down never waits for a peer that does not answer.
    void stop() override {
        if (stopped_) {
            return;
        }
        auto keep = self();
        stopped_ = true;
        ++step_;
        resolveAgain_ = false;
        timer_.cancel();
        reconnectTimer_.cancel();
        resolver_.cancel();
        if (session) {
            if (connected_) {
                session->stop();
            } else {
                session->closeSocket();
            }
            session.reset();
        }
        connected_ = false;
    }

    std::string host;
    uint32_t port = 0;
    uint32_t reconnectDelay = kFirstReconnectDelay;

protected:
    // Right after the session started on a new connection.
    virtual void sessionStarted(Session&) {}

    bool isConnected() const { return !stopped_ && connected_ && session; }

    boost::shared_ptr<Session> session;  // of the connect in flight or the connection

private:
    using Step = uint64_t;
    using tcp = boost::asio::ip::tcp;

    boost::shared_ptr<TcpClient> self() { return boost::static_pointer_cast<TcpClient>(this->shared_from_this()); }

    bool isCurrent(Step step, const boost::system::error_code& error) const {
        return !stopped_ && step == step_ && error != boost::asio::error::operation_aborted;
    }

    std::string hostAndPort() const { return host + ":" + std::to_string(port); }

    void resolve() {
        const Step step = ++step_;
        boost::system::error_code notNumeric;
        const auto address = boost::asio::ip::make_address_v4(host, notNumeric);
        if (!notNumeric) {
            connect(tcp::endpoint(address, uint16_t(port)));
            return;
        }
        if (resolving_) {
            // The resolve given up still runs; the next one starts when it ends.
            resolveAgain_ = true;
            return;
        }
        resolving_ = true;
        auto keep = self();
        timer_.expires_after(timing_.resolveLimit);
        timer_.async_wait(
            [keep, step](const boost::system::error_code& error) { keep->handleResolveTimer(step, error); });
        // Not limited to the address families configured here: a host whose
        // only interface is loopback must still resolve "localhost".
        resolver_.async_resolve(
            tcp::v4(), host, std::to_string(uint16_t(port)), tcp::resolver::numeric_service,
            [keep, step](const boost::system::error_code& error, const tcp::resolver::results_type& results) {
                keep->handleResolve(step, error, results);
            });
    }

    void handleResolveTimer(Step step, const boost::system::error_code& error) {
        if (!isCurrent(step, error)) {
            return;
        }
        if (error) {
            logError(this->name + " resolve timer " + error.message());
        } else {
            logError(this->name + " resolve host " + host + " timeout");
        }
        ++step_;
        resolveAgain_ = true;
        resolver_.cancel();
    }

    void handleResolve(Step step, const boost::system::error_code& error, const tcp::resolver::results_type& results) {
        resolving_ = false;
        if (stopped_) {
            return;
        }
        if (step != step_) {
            if (resolveAgain_) {
                resolveAgain_ = false;
                resolve();
            }
            return;
        }
        if (error == boost::asio::error::operation_aborted) {
            return;
        }
        timer_.cancel();
        if (error || results.empty()) {
            const boost::system::error_code reason = error ? error : boost::asio::error::host_not_found;
            logError(this->name + " can't resolve host " + host + " " + reason.message());
            scheduleReconnect();
            return;
        }
        connect(tcp::endpoint(results.begin()->endpoint().address(), uint16_t(port)));
    }

    void connect(const tcp::endpoint& endpoint) {
        const Step step = ++step_;
        dropUnstartedSession();
        session = boost::make_shared<Session>(this->ioContext(), *this, *this);
        auto keep = self();
        boost::system::error_code error;
        session->socket().open(tcp::v4(), error);
        if (error) {
            boost::asio::post(timer_.get_executor(), [keep, step, error]() { keep->handleConnect(step, error); });
        } else {
            session->socket().async_connect(
                endpoint, [keep, step](const boost::system::error_code& result) { keep->handleConnect(step, result); });
        }
        timer_.expires_after(timing_.connectLimit);
        timer_.async_wait(
            [keep, step](const boost::system::error_code& result) { keep->handleConnectTimer(step, result); });
        Logger::log(LogLevel::Info, this->name + " connecting " + endpoint.address().to_string() + ":" +
                                        std::to_string(endpoint.port()));
    }

    void handleConnectTimer(Step step, const boost::system::error_code& error) {
        if (!isCurrent(step, error)) {
            return;
        }
        // A failed timer gives up the connect as well: waiting for it without
        // a limit could leave the connector stuck.
        dropUnstartedSession();
        if (error) {
            logError(this->name + "Connect timer " + error.message());
        } else {
            logError(this->name + " host " + hostAndPort() + " connect timeout");
        }
        scheduleReconnect();
    }

    void handleConnect(Step step, const boost::system::error_code& error) {
        if (!isCurrent(step, error)) {
            return;
        }
        ++step_;
        timer_.cancel();
        if (error) {
            dropUnstartedSession();
            logError(this->name + " connect host " + hostAndPort() + " error " + error.message());
            scheduleReconnect();
            return;
        }
        reconnectDelay = kFirstReconnectDelay;
        connected_ = true;
        auto started = session;
        started->name = this->name;
        started->start();
        sessionStarted(*started);
    }

    void scheduleReconnect() {
        const Step step = ++step_;
        auto keep = self();
        reconnectTimer_.wait(this->name, reconnectDelay, [keep, step](const boost::system::error_code& error) {
            keep->handleReconnectTimer(step, error);
        });
        reconnectDelay = nextReconnectDelay(reconnectDelay);
    }

    void handleReconnectTimer(Step step, const boost::system::error_code& error) {
        if (!isCurrent(step, error)) {
            return;
        }
        if (error) {
            // Logged, then tried at once: a failed timer must not end the cycle.
            logError(this->name + " reconnect timeout " + error.message());
        }
        resolve();
    }

    void sessionEnded(const boost::shared_ptr<TcpSession>& ended) override {
        if (ended != session) {
            return;
        }
        ++step_;
        timer_.cancel();
        connected_ = false;
        session.reset();
        if (!stopped_) {
            scheduleReconnect();
        }
    }

    void dropUnstartedSession() {
        if (session) {
            session->closeSocket();
            session.reset();
        }
    }

    TcpClientTiming timing_;
    bool stopped_ = true;
    bool connected_ = false;
    tcp::resolver resolver_;
    boost::asio::steady_timer timer_;  // the limit on a resolve or a connect
    RetryTimer reconnectTimer_;
    Step step_ = 0;           // the step of the cycle that completions must belong to
    bool resolving_ = false;  // a resolve is outstanding, current or given up
    bool resolveAgain_ = false;
};

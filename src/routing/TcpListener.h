#pragma once

#include "core/Logger.h"
#include "routing/SessionList.h"
#include "routing/TcpSession.h"
#include "routing/TcpSessionOwner.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <cstdint>
#include <string>

// After an accept fails the listener waits this long before the next one:
// while the process is out of descriptors every accept fails at once, and
// accepting again at once would spin.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};

// The listen-and-accept loop of every TCP server connector: listens on the
// port on every IPv4 interface and runs one Session per client for as long as
// the client stays. `Base` is the connector's side (input or output).
template <class Base, class Session>
class TcpListener : public Base, public TcpSessionOwner {
public:
    // `baseArgs` build the connector's side (the event loop, and an input's sink).
    template <class... BaseArgs>
    explicit TcpListener(BaseArgs&... baseArgs)
        : Base(baseArgs...), acceptor_(this->ioContext()), retryTimer_(this->ioContext()) {}

    ~TcpListener() override {
        sessions.forEach([](Session& session) {
            session.forgetOwner();
            session.stop();
        });
    }

    // Throws a system error named after the step that failed ("open",
    // "set_option", "bind", "listen"): the program cannot run without its port.
    void start() override {
        stopped_ = false;
        namespace ip = boost::asio::ip;
        boost::system::error_code error;
        acceptor_.open(ip::tcp::v4(), error);
        throwOn(error, "open");
        acceptor_.set_option(ip::tcp::acceptor::reuse_address(true), error);
        throwOn(error, "set_option");
        acceptor_.bind(ip::tcp::endpoint(ip::address_v4::any(), uint16_t(port)), error);
        throwOn(error, "bind");
        acceptor_.listen(boost::asio::socket_base::max_listen_connections, error);
        throwOn(error, "listen");
        Logger::log(LogLevel::Info, this->name + " started");
        accept();
    }

    void stop() override {
        if (stopped_) {
            return;
        }
        auto keep = self();
        stopped_ = true;
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        retryTimer_.cancel();
        // Each session leaves the list as it stops.
        sessions.forEach([](Session& session) { session.stop(); });
    }

    // The port listened on once started (the system's choice when configured as 0).
    uint16_t localPort() const {
        boost::system::error_code error;
        const auto endpoint = acceptor_.local_endpoint(error);
        return error ? 0 : endpoint.port();
    }

    uint32_t port = 0;

protected:
    virtual boost::shared_ptr<Session> makeSession() {
        return boost::make_shared<Session>(this->ioContext(), *this, *this);
    }

    // The clients connected right now.
    SessionList<Session> sessions;

private:
    boost::shared_ptr<TcpListener> self() { return boost::static_pointer_cast<TcpListener>(this->shared_from_this()); }

    void throwOn(const boost::system::error_code& error, const char* step) {
        if (error) {
            throw boost::system::system_error(error, this->name + " " + step);
        }
    }

    void accept() {
        auto session = makeSession();
        auto keep = self();
        acceptor_.async_accept(session->socket(), [keep, session](const boost::system::error_code& error) {
            keep->handleAccept(session, error);
        });
    }

    void handleAccept(const boost::shared_ptr<Session>& session, const boost::system::error_code& error) {
        if (stopped_) {
            session->closeSocket();
            return;
        }
        if (error == boost::asio::error::operation_aborted) {
            accept();
            return;
        }
        if (error) {
            session->closeSocket();
            pauseAccepting();
            return;
        }
        sessions.add(session);
        boost::system::error_code noPeer;
        const auto peer = session->socket().remote_endpoint(noPeer);
        session->name = noPeer ? this->name + " Unknown"
                               : this->name + " " + peer.address().to_string() + ":" + std::to_string(peer.port());
        session->start();
        accept();
    }

    void pauseAccepting() {
        retryTimer_.expires_after(kAcceptRetryPause);
        auto keep = self();
        retryTimer_.async_wait([keep](const boost::system::error_code& error) {
            if (keep->stopped_ || error == boost::asio::error::operation_aborted) {
                return;
            }
            keep->accept();
        });
    }

    void sessionEnded(const boost::shared_ptr<TcpSession>& session) override {
        sessions.remove(static_cast<const Session*>(session.get()));
    }

    bool stopped_ = false;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retryTimer_;
};

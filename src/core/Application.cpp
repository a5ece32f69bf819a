/*
 * Owns the process's asio loop, its configuration and a signal set for SIGINT and SIGTERM. start
 * arms one wait on the signals; a signal runs stop, which cancels the set once, and then stops the
 * loop so its run returns.
 */
#include "core/Application.h"

#include "core/ProgramConfig.h"

#include <boost/make_shared.hpp>

#include <csignal>

Application::Application()
    : ioContextPtr(boost::make_shared<boost::asio::io_context>()),
      config(std::make_unique<ProgramConfig>()) {
    signals = std::make_unique<boost::asio::signal_set>(*ioContextPtr);
    signals->add(SIGINT);
    signals->add(SIGTERM);
}

Application::~Application() {
    // The signal set was built on the loop, so it is released before the loop's pointer.
    signals.reset();
    config.reset();
    ioContextPtr.reset();
}

void Application::initConnectors() {}

void Application::initWeb() {}

void Application::start() {
    try {
        signals->async_wait([this](const boost::system::error_code&, int) { handleSignal(); });
    } catch (...) {
        stopParts();
        throw;
    }
    running = true;
}

void Application::stop() {
    if (!running) {
        return;
    }
    running = false;
    stopParts();
}

void Application::stopParts() {
    boost::system::error_code ignored;
    signals->cancel(ignored);
}

void Application::handleSignal() {
    stop();
    // The loop is drained separately, for a bounded time (see applicationMain).
    ioContextPtr->stop();
}

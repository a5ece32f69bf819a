#pragma once

#include "core/WallClock.h"
#include "web/httpd/HttpdServer.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

class CounterSink;
class GlobesTable;
class HttpRequest;

// Serves the Zovar-E table as plain text over HTTP, at "/" and the table's
// name, on a port and a poll thread of its own.
class GlobesServer {
public:
    // The longest a poll waits for socket activity, and so for the stop flag.
    static constexpr std::chrono::milliseconds kPollWait{100};

    GlobesServer(GlobesTable& table, uint32_t port, const std::string& tableName, const std::string& stationId,
                 WallClock clock = std::chrono::system_clock::now, HttpdSettings settings = HttpdSettings());
    ~GlobesServer();

    GlobesServer(const GlobesServer&) = delete;
    GlobesServer& operator=(const GlobesServer&) = delete;

    // The statistics, told the size of every table body served as "OUTPUT_BYTES"
    // (from the poll thread); none without a web side.
    void setCounters(CounterSink* counters) { counters_ = counters; }

    // Listens and starts the poll thread. A port that cannot be bound is
    // logged and leaves the program running without the table's service.
    void start();
    // Ends the poll thread and closes every connection; runs once.
    void stop();

    const std::string& name() const { return name_; }
    // The port listened on (the one given, or the one chosen for port 0); 0 when not listening.
    uint32_t listeningPort() const;

private:
    static HttpdResult onEvent(HttpdConnection* connection, HttpdEvent event);
    void run();
    HttpdResult handleRequest(const boost::shared_ptr<HttpRequest>& request);
    void sendTable(const boost::shared_ptr<HttpRequest>& request, const std::string& text);
    void sendError(const boost::shared_ptr<HttpRequest>& request, const std::string& message);

    GlobesTable& table_;
    HttpdServer* server_ = nullptr;
    std::string path_;
    uint32_t port_;
    std::string stationId_;
    std::string name_;
    WallClock clock_;
    HttpdSettings settings_;
    CounterSink* counters_ = nullptr;
    std::atomic<bool> stopFlag_{false};
    std::thread pollThread_;
};

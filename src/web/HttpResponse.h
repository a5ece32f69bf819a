#pragma once

#include "core/Mutex.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <string>
#include <utility>

// A reply that leaves at later Poll events of its connection: the answer of an
// asynchronous command, queued from any thread, or a file streamed from disk.
// Held by the server's registry and by whoever found it there; the producer
// queues under the mutex, the poll thread writes outside it.
class HttpResponse {
public:
    HttpResponse(uint32_t id, int64_t requestTime) : id(id), lastActivity(requestTime) {}
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;

    void addHeader(const std::string& name, const std::string& value);
    // A first part of the body with its status; the reply stays open.
    void sendChunk(int32_t status, std::string chunk);

    // The whole answer of an asynchronous command in one locked step: a Poll
    // sees none of it or all of it. Never compressed.
    void sendJson(const boost::property_tree::ptree& reply);
    // The same with the reply's JSON text already written (with its newline).
    void sendJsonText(std::string text);

    // What a Poll may write now, taken under the mutex.
    struct Pending {
        int32_t status = 0;
        bool writeStatus = false;
        bool writeHeaders = false;
        std::deque<std::pair<std::string, std::string>> headers;
        std::deque<std::string> bodyChunks;
        bool finished = false;
    };
    Pending takePending();

    const uint32_t id;
    // The poll thread's own, never touched by a producer.
    int64_t lastActivity;  // Unix seconds of the last write; starts at the request time
    std::unique_ptr<std::istream> fileStream;
    bool streaming = false;
    // Set by the poll thread before the producer runs: the request was HEAD, so
    // the body is dropped and the header block ended instead.
    bool headOnly = false;

private:
    Mutex mutex_;
    std::deque<std::string> bodyChunks_ GUARDED_BY(mutex_);
    std::deque<std::pair<std::string, std::string>> headers_ GUARDED_BY(mutex_);
    int32_t status_ GUARDED_BY(mutex_) = 0;  // 0: not decided yet
    bool statusSent_ GUARDED_BY(mutex_) = false;
    bool headersSent_ GUARDED_BY(mutex_) = false;
    bool finished_ GUARDED_BY(mutex_) = false;
};

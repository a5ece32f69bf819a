#pragma once

#include "core/Mutex.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstddef>
#include <unordered_map>

class HttpClient;

// The outside requests that run at one time: at most a fixed number, so that a
// flood of web requests cannot open a flood of outside connections, and all of
// them stopped when the program stops. add and remove may be called from any
// thread; stopAll on the clients' event loop.
class HttpClientGroup {
public:
    static constexpr size_t kMaxClients = 8;

    explicit HttpClientGroup(size_t maxClients = kMaxClients) : maxClients(maxClients) {}

    // False when the group is full or closed.
    bool add(const boost::shared_ptr<HttpClient>& client);
    void remove(const HttpClient* client);
    size_t size() const;
    bool isClosed() const;

    // Closes the group and stops every client in it. A client that joined but
    // whose request has not started yet finds the group closed and never starts.
    void stopAll();

private:
    const size_t maxClients;
    mutable Mutex mutex;
    std::unordered_map<const HttpClient*, boost::weak_ptr<HttpClient>> clients GUARDED_BY(mutex);
    bool closed GUARDED_BY(mutex) = false;
};

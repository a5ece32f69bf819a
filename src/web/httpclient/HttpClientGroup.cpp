/*
 * Keeps a locked registry of the clients now running, each held by a weak reference under its
 * address, and refuses new ones once full or closed. stopAll closes the group, gathers the clients
 * still alive under the lock, then stops them outside it.
 */
#include "web/httpclient/HttpClientGroup.h"

#include "web/httpclient/HttpClient.h"

#include <vector>

bool HttpClientGroup::add(const boost::shared_ptr<HttpClient>& client) {
    MutexLock lock(mutex);
    if (closed || clients.size() >= maxClients) {
        return false;
    }
    // A weak reference leaves the client's lifetime to its owners; adding the same client again
    // overwrites its entry and still counts once.
    clients[client.get()] = client;
    return true;
}

void HttpClientGroup::remove(const HttpClient* client) {
    MutexLock lock(mutex);
    clients.erase(client);
}

size_t HttpClientGroup::size() const {
    MutexLock lock(mutex);
    return clients.size();
}

bool HttpClientGroup::isClosed() const {
    MutexLock lock(mutex);
    return closed;
}

void HttpClientGroup::stopAll() {
    std::vector<boost::shared_ptr<HttpClient>> live;
    {
        MutexLock lock(mutex);
        closed = true;
        for (const auto& entry : clients) {
            // An entry whose client is already gone is skipped.
            if (auto client = entry.second.lock()) {
                live.push_back(std::move(client));
            }
        }
    }
    // Each stop takes the lock again to leave the group.
    for (const auto& client : live) {
        client->stop();
    }
}

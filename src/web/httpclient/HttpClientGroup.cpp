#include "web/httpclient/HttpClientGroup.h"

#include "web/httpclient/HttpClient.h"

#include <vector>

bool HttpClientGroup::add(const boost::shared_ptr<HttpClient>& client) {
    std::lock_guard<std::mutex> lock(mutex);
    if (closed || clients.size() >= maxClients) {
        return false;
    }
    clients[client.get()] = client;
    return true;
}

void HttpClientGroup::remove(const HttpClient* client) {
    std::lock_guard<std::mutex> lock(mutex);
    clients.erase(client);
}

size_t HttpClientGroup::size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return clients.size();
}

bool HttpClientGroup::isClosed() const {
    std::lock_guard<std::mutex> lock(mutex);
    return closed;
}

void HttpClientGroup::stopAll() {
    std::vector<boost::shared_ptr<HttpClient>> live;
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        for (const auto& entry : clients) {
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

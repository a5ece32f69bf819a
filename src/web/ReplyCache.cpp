/*
 * Keeps entries in a list ordered by last use, with a hash index whose string views point at the
 * keys inside the list nodes. Both put and get take the lock, run the timed expiry pass and bring
 * their entry to the front; eviction trims from the back until both bounds hold.
 */
#include "web/ReplyCache.h"

#include <utility>

ReplyCache::ReplyCache(WallClock clock, size_t maxBytes, size_t maxEntries)
    : maxBytes(maxBytes), maxEntries(maxEntries), clock(std::move(clock)) {}

void ReplyCache::put(const std::string& key, const std::string& value, int32_t ttlSeconds, bool sliding) {
    // A refused value still erases the old entry below, so the key never goes on serving an older
    // reply.
    const bool kept = key.size() + value.size() <= maxBytes && maxEntries > 0;
    auto shared = kept ? std::make_shared<const std::string>(value) : nullptr;
    MutexLock lock(mutex);
    const uint32_t now = unixSeconds(clock());
    purge(now);
    const auto found = index.find(key);
    if (found != index.end()) {
        erase(found->second);
    }
    if (!kept) {
        return;
    }
    order.push_front(Entry{key, std::move(shared), now, ttlSeconds, sliding});
    // The view points at the node's own key, which lives until erase drops the index entry and the
    // node together.
    index.emplace(order.front().key, order.begin());
    usedBytes += costOf(order.front());
    // The new entry fits both bounds by itself, so eviction from the back stops before reaching
    // it.
    while (usedBytes > maxBytes || order.size() > maxEntries) {
        erase(std::prev(order.end()));
    }
}

void ReplyCache::putSliding(const std::string& key, const std::string& value) {
    put(key, value, kSlidingSeconds, true);
}

std::string ReplyCache::get(const std::string& key) {
    std::shared_ptr<const std::string> value;
    {
        MutexLock lock(mutex);
        const uint32_t now = unixSeconds(clock());
        purge(now);
        const auto found = index.find(key);
        if (found == index.end()) {
            return std::string();
        }
        // splice relinks the node and leaves the index's iterator and view valid.
        order.splice(order.begin(), order, found->second);
        Entry& entry = order.front();
        if (!entry.value->empty() && entry.sliding) {
            entry.storedAt = now;
        }
        value = entry.value;
    }
    return *value;
}

size_t ReplyCache::size() const {
    MutexLock lock(mutex);
    return order.size();
}

size_t ReplyCache::bytes() const {
    MutexLock lock(mutex);
    return usedBytes;
}

void ReplyCache::erase(Order::iterator entry) {
    usedBytes -= costOf(*entry);
    index.erase(entry->key);
    order.erase(entry);
}

// Between passes an entry past its lifetime is still served: expiry is decided
// here only. A clock gone back makes later entries look very old, and the pass
// that runs at once then drops them.
void ReplyCache::purge(uint32_t now) {
    // lastPurge starts at 0, so the first call purges; after a purge at 980, a call at 1000
    // returns here.
    if (static_cast<uint32_t>(now - lastPurge) < kPurgeEverySeconds) {
        return;
    }
    lastPurge = now;
    for (auto it = order.begin(); it != order.end();) {
        const Entry& entry = *it;
        const auto next = std::next(it);
        if (static_cast<uint32_t>(now - entry.storedAt) >= static_cast<uint32_t>(entry.ttlSeconds)) {
            erase(it);
        }
        it = next;
    }
}

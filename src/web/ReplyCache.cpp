#include "web/ReplyCache.h"

#include <utility>

ReplyCache::ReplyCache(WallClock clock) : clock(std::move(clock)) {}

void ReplyCache::put(const std::string& key, const std::string& value, int32_t ttlSeconds, bool sliding) {
    auto shared = std::make_shared<const std::string>(value);
    MutexLock lock(mutex);
    const uint32_t now = unixSeconds(clock());
    purge(now);
    entries[key] = Entry{std::move(shared), now, ttlSeconds, sliding};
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
        const auto found = entries.find(key);
        if (found == entries.end()) {
            return std::string();
        }
        Entry& entry = found->second;
        if (!entry.value->empty() && entry.sliding) {
            entry.storedAt = now;
        }
        value = entry.value;
    }
    return *value;
}

// Between passes an entry past its lifetime is still served: expiry is decided
// here only. A clock gone back makes later entries look very old, and the pass
// that runs at once then drops them.
void ReplyCache::purge(uint32_t now) {
    if (static_cast<uint32_t>(now - lastPurge) < kPurgeEverySeconds) {
        return;
    }
    lastPurge = now;
    for (auto it = entries.begin(); it != entries.end();) {
        const Entry& entry = it->second;
        if (static_cast<uint32_t>(now - entry.storedAt) >= static_cast<uint32_t>(entry.ttlSeconds)) {
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
}

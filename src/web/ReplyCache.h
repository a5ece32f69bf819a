#pragma once

#include "core/Mutex.h"
#include "core/WallClock.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

// The replies to the outside information services' answers by key, each for a
// number of seconds, optionally renewed by every use that finds it. Expired
// entries leave in a pass over the whole map made at most every 30 seconds
// inside put and get. The cache is bounded by the bytes of its keys and
// values and by its number of entries: beyond either, the least recently used
// entries leave first, and a value that alone exceeds the byte bound is not
// kept at all. The web server's thread reads, the thread that makes the
// replies writes; a value of megabytes is copied outside the lock, so neither
// holds it for long.
class ReplyCache {
public:
    static constexpr int32_t kSlidingSeconds = 21600;
    static constexpr uint32_t kPurgeEverySeconds = 30;
    // Made-up codes each open an entry, and an answer may be megabytes: with
    // no bound, a few clients fill memory within minutes.
    static constexpr size_t kMaxCachedBytes = 64 * 1024 * 1024;
    // Failures are kept as empty values: they cost an entry each.
    static constexpr size_t kMaxCachedEntries = 10000;

    // Times are Unix seconds cut to 32 bits; ages are unsigned 32-bit differences.
    explicit ReplyCache(WallClock clock = std::chrono::system_clock::now, size_t maxBytes = kMaxCachedBytes,
                        size_t maxEntries = kMaxCachedEntries);
    ReplyCache(const ReplyCache&) = delete;
    ReplyCache& operator=(const ReplyCache&) = delete;

    // Stores or replaces the value, its time, its lifetime and its sliding
    // mark. A key and value larger than the byte bound together only remove
    // what the key held.
    void put(const std::string& key, const std::string& value, int32_t ttlSeconds, bool sliding);
    void putSliding(const std::string& key, const std::string& value);
    // The value, or an empty text when there is none: an absent key and an
    // empty value read the same. A sliding entry with a value is renewed.
    std::string get(const std::string& key);

    // The entries kept and the bytes of their keys and values.
    size_t size() const;
    size_t bytes() const;

private:
    struct Entry {
        std::string key;
        std::shared_ptr<const std::string> value;  // never null
        uint32_t storedAt;
        int32_t ttlSeconds;
        bool sliding;
    };
    // The most recently used first; list nodes stay put, so the index may
    // point into them.
    using Order = std::list<Entry>;

    void purge(uint32_t now) REQUIRES(mutex);
    void erase(Order::iterator entry) REQUIRES(mutex);
    static size_t costOf(const Entry& entry) { return entry.key.size() + entry.value->size(); }

    const size_t maxBytes;
    const size_t maxEntries;
    mutable Mutex mutex;
    Order order GUARDED_BY(mutex);
    std::unordered_map<std::string_view, Order::iterator> index GUARDED_BY(mutex);
    size_t usedBytes GUARDED_BY(mutex) = 0;
    uint32_t lastPurge GUARDED_BY(mutex) = 0;
    WallClock clock;
};

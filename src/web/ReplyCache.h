#pragma once

#include "core/Mutex.h"
#include "core/WallClock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

// The replies to the outside information services' answers by key, each for a
// number of seconds, optionally renewed by every use that finds it. Expired
// entries leave in a pass over the whole map made at most every 30 seconds
// inside put and get. The web server's thread reads, the thread that makes the
// replies writes; a value of megabytes is copied outside the lock, so neither
// holds it for long.
class ReplyCache {
public:
    static constexpr int32_t kSlidingSeconds = 21600;
    static constexpr uint32_t kPurgeEverySeconds = 30;

    // Times are Unix seconds cut to 32 bits; ages are unsigned 32-bit differences.
    explicit ReplyCache(WallClock clock = std::chrono::system_clock::now);
    ReplyCache(const ReplyCache&) = delete;
    ReplyCache& operator=(const ReplyCache&) = delete;

    // Stores or replaces the value, its time, its lifetime and its sliding mark.
    void put(const std::string& key, const std::string& value, int32_t ttlSeconds, bool sliding);
    void putSliding(const std::string& key, const std::string& value);
    // The value, or an empty text when there is none: an absent key and an
    // empty value read the same. A sliding entry with a value is renewed.
    std::string get(const std::string& key);

private:
    struct Entry {
        std::shared_ptr<const std::string> value;  // never null
        uint32_t storedAt;
        int32_t ttlSeconds;
        bool sliding;
    };

    void purge(uint32_t now) REQUIRES(mutex);

    Mutex mutex;
    std::unordered_map<std::string, Entry> entries GUARDED_BY(mutex);
    uint32_t lastPurge GUARDED_BY(mutex) = 0;
    WallClock clock;
};

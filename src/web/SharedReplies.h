#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

// The written replies of one poll pass of the web server, shared among
// identical requests of that pass. The pass is one instant for the readers,
// so a request answered from here gets the very bytes it would have got from
// a reply of its own, and a client never gets one older than the request it
// sent before.
class SharedReplies {
public:
    // The most bytes kept at once: beyond it a reply is written for each request.
    static constexpr size_t kMaxBytes = 64 * 1024 * 1024;

    struct Reply {
        std::string bytes;  // status line, headers and body, as they went out
        int statusCode = 0;
        bool chunked = false;  // the body went as chunks, the last one still to come
    };

    explicit SharedReplies(size_t maxBytes = kMaxBytes) : maxBytes_(maxBytes) {}

    // The reply kept for `key` in poll pass `pass`, or null.
    const Reply* find(uint64_t pass, const std::string& key);
    void keep(uint64_t pass, const std::string& key, Reply reply);
    void clear();

    // What makes two requests alike: everything that shapes the reply's bytes.
    static std::string keyOf(const std::string& method, bool keepAlive, bool gzip, const std::string& body);

private:
    void startPass(uint64_t pass);

    size_t maxBytes_;
    uint64_t pass_ = 0;
    size_t bytes_ = 0;
    std::unordered_map<std::string, Reply> replies_;
};

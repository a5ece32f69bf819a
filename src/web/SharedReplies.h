#pragma once

#include "web/httpd/SharedBytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

// Written replies shared among identical requests. A poll pass of the web
// server is one instant for the readers, so a request answered from a reply
// of its own pass gets the very bytes it would have got from a reply of its
// own. A reply that reads a snapshot of the tables (the map's aircraft list)
// also answers identical requests for a short while after it was made, as
// long as the client has not had it yet: a client's replies never go back in
// time, and a hundred pages that open at once cost a few lists, not a hundred.
// Pages that poll with epochs of their own are alike once widened.
class SharedReplies {
public:
    // The most bytes kept at once: beyond it a reply is written for each request.
    static constexpr size_t kMaxBytes = 64 * 1024 * 1024;
    // How long a snapshot's reply answers later requests: twice as long as it
    // took to make, so that making them takes at most half the poll thread
    // however many clients ask; at least a moment, well within the second at
    // which a page polls, and at most that second.
    static constexpr int64_t kRecentMs = 100;
    static constexpr int64_t kMostRecentMs = 1000;
    static int64_t answersFor(int64_t madeInMs);
    // How long the reply to a widened request (BaseCommand::widen) answers
    // later ones: the second at which a page polls, so that the pages cost
    // one list a second however many they are, and no page's list is older.
    static constexpr int64_t kWideMs = 1000;

    struct Reply {
        SharedPiece bytes;  // status line, headers and body, as they went out
        int statusCode = 0;
        bool chunked = false;           // the body went as chunks, the last one still to come
        uint64_t pass = 0;              // the poll pass it was made in
        int64_t madeMs = 0;             // monotonic
        int64_t answersMs = kRecentMs;  // how long after madeMs it answers a snapshot's requests
        uint64_t reaches = 0;           // of a widened request: answers the requests from below this
        uint64_t serial = 0;            // replies are numbered as they are made
    };

    explicit SharedReplies(size_t maxBytes = kMaxBytes) : maxBytes_(maxBytes) {}

    // The reply kept for `key` that answers a request of `client` in poll pass
    // `pass` at `nowMs`: one of that pass, or, when `snapshot`, a recent one
    // that client has not had; of a widened request, only one that reaches past
    // where it asks `from`. Null when there is none.
    const Reply* find(const std::string& key, const void* client, uint64_t pass, int64_t nowMs, bool snapshot,
                      std::optional<uint64_t> from = std::nullopt);
    // Keeps a reply made in `pass` at `nowMs` for `client`, which has it.
    void keep(const std::string& key, const void* client, uint64_t pass, int64_t nowMs, Reply reply);
    // `client` got `reply`.
    void served(const void* client, const Reply& reply) { lastServed_[client] = reply.serial; }
    // `client` is gone.
    void forget(const void* client) { lastServed_.erase(client); }
    // Drops the replies that can no longer answer anything after pass `pass`.
    void prune(uint64_t pass, int64_t nowMs);

    // What makes two requests alike: everything that shapes the reply's bytes.
    // A widened request's body is the text of the wider request, and is never
    // taken for a client's own body.
    static std::string keyOf(const std::string& method, bool keepAlive, bool gzip, const std::string& body,
                             bool widened = false);

private:
    size_t maxBytes_;
    size_t bytes_ = 0;
    uint64_t serial_ = 0;
    std::unordered_map<std::string, Reply> replies_;
    std::unordered_map<const void*, uint64_t> lastServed_;
};

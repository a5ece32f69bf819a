/*
 * Keeps written replies by request key, each stamped with its pass, time and serial, and records
 * for each client the serial of the last reply it got. find and keep both prune first, so replies
 * past their answering time leave before a lookup or an insert.
 */
#include "web/SharedReplies.h"

#include <algorithm>
#include <utility>

int64_t SharedReplies::answersFor(int64_t madeInMs) {
    // Twice the making time, held between 100 and 1000 ms: 30 gives 100, 200 gives 400, and 700
    // gives 1000.
    return std::clamp<int64_t>(2 * madeInMs, kRecentMs, kMostRecentMs);
}

const SharedReplies::Reply* SharedReplies::find(const std::string& key, const void* client, uint64_t pass,
                                                int64_t nowMs, bool snapshot, std::optional<uint64_t> from) {
    prune(pass, nowMs);
    const auto found = replies_.find(key);
    if (found == replies_.end()) return nullptr;
    const Reply& reply = found->second;
    // A reply reaching 50 answers a request from 49 but not one from 50.
    if (from && reply.reaches <= *from) return nullptr;
    if (reply.pass == pass) return &reply;
    const auto last = lastServed_.find(client);
    // Serials only grow, so a last serial at or above this reply's means the client had this reply
    // or a newer one.
    const bool hadIt = last != lastServed_.end() && last->second >= reply.serial;
    return snapshot && !hadIt ? &reply : nullptr;
}

void SharedReplies::keep(const std::string& key, const void* client, uint64_t pass, int64_t nowMs, Reply reply) {
    prune(pass, nowMs);
    reply.pass = pass;
    reply.madeMs = nowMs;
    reply.serial = ++serial_;
    served(client, reply);
    const size_t size = reply.bytes.end - reply.bytes.begin;
    const auto found = replies_.find(key);
    // A newer reply of a snapshot replaces the older one; one of this pass stays.
    if (found != replies_.end()) {
        if (found->second.pass == pass) return;
        bytes_ -= found->second.bytes.end - found->second.bytes.begin;
        replies_.erase(found);
    }
    // Written as a subtraction, which cannot wrap while bytes_ stays within maxBytes_; a reply
    // that does not fit is not kept.
    if (size > maxBytes_ - bytes_) return;
    bytes_ += size;
    replies_.emplace(key, std::move(reply));
}

void SharedReplies::prune(uint64_t pass, int64_t nowMs) {
    for (auto it = replies_.begin(); it != replies_.end();) {
        const Reply& reply = it->second;
        if (reply.pass == pass || nowMs - reply.madeMs <= reply.answersMs) {
            ++it;
            continue;
        }
        bytes_ -= reply.bytes.end - reply.bytes.begin;
        it = replies_.erase(it);
    }
}

std::string SharedReplies::keyOf(const std::string& method, bool keepAlive, bool gzip, const std::string& body,
                                 bool widened) {
    std::string key;
    key.reserve(method.size() + 4 + body.size());
    key += method;
    key += keepAlive ? 'k' : 'c';
    key += gzip ? 'g' : 'p';
    key += widened ? 'w' : 'o';
    key += '\n';
    key += body;
    return key;
}

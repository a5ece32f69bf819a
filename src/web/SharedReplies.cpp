#include "web/SharedReplies.h"

#include <utility>

void SharedReplies::startPass(uint64_t pass) {
    if (pass == pass_) return;
    clear();
    pass_ = pass;
}

const SharedReplies::Reply* SharedReplies::find(uint64_t pass, const std::string& key) {
    startPass(pass);
    const auto found = replies_.find(key);
    return found != replies_.end() ? &found->second : nullptr;
}

void SharedReplies::keep(uint64_t pass, const std::string& key, Reply reply) {
    startPass(pass);
    if (reply.bytes.size() > maxBytes_ - bytes_ || replies_.count(key) != 0) return;
    bytes_ += reply.bytes.size();
    replies_[key] = std::move(reply);
}

void SharedReplies::clear() {
    replies_.clear();
    bytes_ = 0;
}

std::string SharedReplies::keyOf(const std::string& method, bool keepAlive, bool gzip, const std::string& body) {
    std::string key;
    key.reserve(method.size() + 3 + body.size());
    key += method;
    key += keepAlive ? 'k' : 'c';
    key += gzip ? 'g' : 'p';
    key += '\n';
    key += body;
    return key;
}

#pragma once

#include <cstdint>
#include <functional>

struct NetConnection;

// How one server shares a poll pass's writing among its connections. A pass
// hands the system at most its budget of the replies that are not small, the
// connections taking turns from where the last pass stopped; a small reply
// leaves in whatever pass it can.
class WriteShare {
public:
    // Whether a connection may send in this pass: it has bytes waiting and the
    // system room for them.
    using MaySend = std::function<bool(NetConnection*)>;
    // Hands the system at most `most` of a connection's waiting bytes;
    // answers how many it took.
    using Send = std::function<int64_t(NetConnection*, int64_t most)>;

    WriteShare(int64_t mostBytesPerPass, int64_t smallReplyBytes);

    // One pass's writing over the server's connections (most recent first):
    // from the one the last pass left waiting, each in turn, the most recent
    // after the oldest.
    void writePass(NetConnection* connections, const MaySend& maySend, const Send& send);

    // The connection is closing: the turns go on without it.
    void forget(NetConnection* connection);

    // The connection that takes the first turn at the next pass: the first
    // that this pass left waiting; null for the most recent.
    NetConnection* nextWriter() const { return nextWriter_; }

private:
    int64_t mostBytesPerPass_;
    int64_t smallReplyBytes_;
    NetConnection* nextWriter_ = nullptr;
};

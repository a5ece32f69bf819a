#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct IoBuffer;
struct NetConnection;

// Bytes written once and sent to several connections: a large reply that many
// clients asked for alike leaves from one copy instead of one per client.
// Its server's sum of waiting replies holds what the connections still have
// to send of it, at most its size: bytes the system has taken hold nothing of
// ours back. Its storage stays whole until the last connection has sent its
// piece, so what the system has taken of it is summed apart, as memory held.
class SharedBytes {
public:
    ~SharedBytes();
    SharedBytes(const SharedBytes&) = delete;
    SharedBytes& operator=(const SharedBytes&) = delete;

    // Everything `buffer` holds, its storage taken over: nothing is copied and
    // the buffer is left empty. Null when it holds nothing.
    static std::shared_ptr<SharedBytes> take(IoBuffer* buffer);

    const char* data() const { return bytes_; }
    size_t size() const { return size_; }

private:
    friend void queueShared(NetConnection*, const std::shared_ptr<SharedBytes>&, size_t, size_t);
    friend void countUnsent(SharedBytes&, int64_t);
    friend void releaseShared(SharedBytes&);

    SharedBytes() = default;

    char* storage_ = nullptr;  // malloc'd, the bytes start within it
    const char* bytes_ = nullptr;
    size_t size_ = 0;
    int queuedPieces_ = 0;           // pieces of it in send queues
    int64_t unsent_ = 0;             // bytes of those pieces still to send, over all connections
    int64_t* tally_ = nullptr;       // where min(unsent_, size_) counts while queued
    int64_t* takenTally_ = nullptr;  // where the rest of size_ counts while queued
};

// A run of shared bytes on a connection's way out.
struct SharedPiece {
    std::shared_ptr<SharedBytes> bytes;
    size_t begin = 0;
    size_t end = 0;
};

// Queues bytes [begin, end) of `bytes` for sending after everything the
// connection has queued so far.
void queueShared(NetConnection* connection, const std::shared_ptr<SharedBytes>& bytes, size_t begin, size_t end);

// The bytes written from `from` on in the connection's send buffer, made
// shareable: the whole send buffer moves to the connection's queue without a
// copy, and its bytes still leave in order.
SharedPiece shareSentSince(NetConnection* connection, size_t from);

// Everything still to be sent on the connection, shared bytes included.
int64_t pendingSendBytes(const NetConnection* connection);

// Sends what the socket takes, shared pieces first, at most `most` bytes;
// answers the count, or -1 with errno set.
int64_t sendPending(NetConnection* connection, int64_t most = INT64_MAX);

// Drops everything still queued (the connection is closing).
void dropPending(NetConnection* connection);

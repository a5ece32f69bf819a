/*
 * Lets several connections send one set of reply bytes without copying them. A send buffer's
 * storage is detached into a SharedBytes, and each connection queues a piece (begin, end) of it
 * ahead of its own send buffer. SharedBytes counts its queued pieces and unsent bytes. While
 * queued, it adds at most one copy to the server's waiting sum and the rest of its size to the
 * taken sum; both are released when its last piece is sent or dropped.
 */
#include "web/httpd/SharedBytes.h"

#include "web/httpd/HttpdServer.h"
#include "web/httpd/IoBuffer.h"
#include "web/httpd/NetConnection.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Pieces handed to the system in one call.
constexpr size_t kMostPiecesPerSend = 16;

}  // namespace

// What a piece of shared bytes still has to send changed by `delta`: its
// server's sum follows, counting one copy at most, and what leaves that sum
// while the storage stays is counted as taken.
void countUnsent(SharedBytes& bytes, int64_t delta) {
    // Clamps to the size so pieces queued on many connections count once. With size 100, unsent
    // going 100 → 250 adds nothing, while 50 → 30 moves 20 from waiting to taken.
    const int64_t size = static_cast<int64_t>(bytes.size_);
    const int64_t before = std::min(bytes.unsent_, size);
    bytes.unsent_ += delta;
    const int64_t change = std::min(bytes.unsent_, size) - before;
    if (bytes.tally_ != nullptr) {
        *bytes.tally_ += change;
    }
    if (bytes.takenTally_ != nullptr) {
        *bytes.takenTally_ -= change;
    }
}

void releaseShared(SharedBytes& bytes) {
    // Only the last queued piece ends the counting; clearing the pointers keeps later countUnsent
    // calls off the server sums.
    if (--bytes.queuedPieces_ == 0) {
        // Nothing is left to send: the whole size was counted as taken.
        if (bytes.takenTally_ != nullptr) {
            *bytes.takenTally_ -= static_cast<int64_t>(bytes.size_);
        }
        bytes.tally_ = nullptr;
        bytes.takenTally_ = nullptr;
    }
}

SharedBytes::~SharedBytes() {
    std::free(storage_);
}

std::shared_ptr<SharedBytes> SharedBytes::take(IoBuffer* buffer) {
    // An empty buffer yields null; queueShared calls this only when bytes are held.
    if (buffer->length == 0) return nullptr;
    std::shared_ptr<SharedBytes> shared(new SharedBytes);
    shared->size_ = static_cast<size_t>(buffer->length);
    size_t firstByte = 0;
    shared->storage_ = bufferDetach(buffer, &firstByte);
    shared->bytes_ = shared->storage_ + firstByte;
    return shared;
}

void queueShared(NetConnection* connection, const std::shared_ptr<SharedBytes>& bytes, size_t begin, size_t end) {
    if (begin >= end) return;
    // What the send buffer holds was written first, so it goes first.
    if (connection->sendBuffer.length > 0) {
        const std::shared_ptr<SharedBytes> before = SharedBytes::take(&connection->sendBuffer);
        // The send buffer is empty now, so this call queues one piece of those older bytes and
        // takes the counting path below.
        queueShared(connection, before, 0, before->size());
    }
    // Counted where the connection's own waiting and taken bytes are.
    if (bytes->queuedPieces_++ == 0) {
        bytes->tally_ = connection->sendBuffer.tally;
        bytes->takenTally_ = connection->sendBuffer.skippedTally;
        if (bytes->takenTally_ != nullptr) {
            *bytes->takenTally_ += static_cast<int64_t>(bytes->size_);
        }
    }
    countUnsent(*bytes, static_cast<int64_t>(end - begin));
    connection->sharedQueue.push_back({bytes, begin, end});
    connection->sharedLength += static_cast<int64_t>(end - begin);
}

// Queues the whole send buffer on this connection as shared bytes and answers the part from `from`
// on, for other connections to queue. When nothing was buffered, it answers an empty piece.
SharedPiece shareSentSince(NetConnection* connection, size_t from) {
    const std::shared_ptr<SharedBytes> bytes = SharedBytes::take(&connection->sendBuffer);
    if (bytes == nullptr) return {};
    queueShared(connection, bytes, 0, bytes->size());
    return {bytes, from, bytes->size()};
}

int64_t pendingSendBytes(const NetConnection* connection) {
    return connection->sharedLength + connection->sendBuffer.length;
}

int64_t sendPending(NetConnection* connection, int64_t most) {
    iovec pieces[kMostPiecesPerSend + 1];
    size_t count = 0;
    // `most` caps the bytes offered. With most 10 and shared pieces of 6 and 8, it offers 6 and 4,
    // then stops on room 0.
    size_t room = static_cast<size_t>(std::max<int64_t>(most, 0));
    const auto add = [&](const char* bytes, size_t length) {
        pieces[count++] = {const_cast<char*>(bytes), std::min(length, room)};
        room -= pieces[count - 1].iov_len;
    };
    for (const SharedPiece& piece : connection->sharedQueue) {
        if (count == kMostPiecesPerSend || room == 0) break;
        add(piece.bytes->data() + piece.begin, piece.end - piece.begin);
    }
    // The loop stops early only when the slots or the room run out, so the send buffer is offered
    // only after every shared piece has fitted whole.
    if (count < kMostPiecesPerSend && room > 0 && connection->sendBuffer.length > 0) {
        add(connection->sendBuffer.bytes, static_cast<size_t>(connection->sendBuffer.length));
    }
    if (count == 0) return 0;
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = count;
    const ssize_t sent = ::sendmsg(connection->socket, &message, MSG_NOSIGNAL);
    // With 0 or an error, the queues stay as they were.
    if (sent <= 0) return sent;
    size_t left = static_cast<size_t>(sent);
    // Walks what was sent in queue order: whole pieces are released and popped, a partly sent
    // piece keeps its new begin, and whatever remains came from the send buffer.
    while (left > 0 && !connection->sharedQueue.empty()) {
        SharedPiece& piece = connection->sharedQueue.front();
        const size_t taken = std::min(left, piece.end - piece.begin);
        piece.begin += taken;
        connection->sharedLength -= static_cast<int64_t>(taken);
        countUnsent(*piece.bytes, -static_cast<int64_t>(taken));
        left -= taken;
        if (piece.begin < piece.end) break;
        releaseShared(*piece.bytes);
        connection->sharedQueue.pop_front();
    }
    if (left > 0) bufferRemove(&connection->sendBuffer, left);
    return sent;
}

void dropPending(NetConnection* connection) {
    // Unsent shared bytes leave the sums as if sent and each piece is released, so this
    // connection's share stops counting.
    for (SharedPiece& piece : connection->sharedQueue) {
        countUnsent(*piece.bytes, -static_cast<int64_t>(piece.end - piece.begin));
        releaseShared(*piece.bytes);
    }
    connection->sharedQueue.clear();
    connection->sharedLength = 0;
    bufferFree(&connection->sendBuffer);
}

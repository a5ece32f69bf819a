#pragma once

#include "routing/SharedBuffer.h"

#include <boost/asio/buffer.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

// What one TCP connection still has to write: one write in flight at a time,
// the buffers given meanwhile queued in order behind it and sent together in
// one write when it completes. A buffer given to an idle connection, the usual
// case of a consumer that keeps up, is written from where it is: the hub hands
// the same batch to every consumer of a format, and copying it for each costs
// more than the rest of their road. Behind a write in flight, messages are a
// few dozen bytes each, so their bytes are copied into the queue: one large
// write instead of many small ones, and the queue costs no more memory than
// the bytes it holds. A peer that reads slower than its stream arrives would
// make the queue grow without end, so it is bounded.
class WriteQueue {
public:
    // Enough for seconds of a busy receiver's stream in any format, so that
    // only a peer that has stopped reading reaches it.
    static constexpr size_t kMaxQueuedBytes = 4 * 1024 * 1024;

    enum class Push {
        WriteNow,  // nothing was in flight: the caller starts a write
        Queued,    // waits behind the write in flight
        Overflow,  // refused whole: the connection is too far behind
    };

    explicit WriteQueue(size_t maxQueuedBytes = kMaxQueuedBytes) : maxQueuedBytes_(maxQueuedBytes) {}

    Push push(const SharedBuffer& buffer);

    // Turns everything queued into the write in flight and gives its bytes.
    boost::asio::const_buffer beginWrite();

    // The write in flight is done. Answers whether bytes wait for the next one.
    bool finishWrite();

    // Bytes not yet written, the write in flight included.
    size_t queuedBytes() const {
        return inFlight_.size() + waiting_.size() + sizeOf(sharedInFlight_) + sizeOf(sharedFirst_);
    }

private:
    static size_t sizeOf(const SharedBuffer& buffer) { return buffer ? buffer->size() : 0; }

    size_t maxQueuedBytes_;
    bool writing_ = false;
    // The buffer that found the connection idle, held as it is, ahead of `waiting_`.
    SharedBuffer sharedFirst_;
    SharedBuffer sharedInFlight_;
    std::vector<uint8_t> inFlight_;
    std::vector<uint8_t> waiting_;
};

#pragma once

#include "routing/SharedBuffer.h"

#include <boost/asio/buffer.hpp>

#include <cstddef>
#include <vector>

// What one TCP connection still has to write: one write in flight at a time,
// the buffers given meanwhile queued in order behind it and sent together in
// one gathered write when it completes. Holds a reference to every buffer
// until its bytes are written. A peer that reads slower than its stream
// arrives would make the queue grow without end, so it is bounded.
class WriteQueue {
public:
    // Enough for seconds of a busy receiver's stream in any format, so that
    // only a peer that has stopped reading reaches it.
    static constexpr size_t kMaxQueuedBytes = 4 * 1024 * 1024;

    enum class Push {
        WriteNow,  // nothing was in flight: the caller starts a write
        Queued,    // waits behind the write in flight
        Overflow,  // refused: the connection is too far behind
    };

    explicit WriteQueue(size_t maxQueuedBytes = kMaxQueuedBytes) : maxQueuedBytes_(maxQueuedBytes) {}

    Push push(const SharedBuffer& buffer);

    // Turns every queued buffer into the write in flight and gives its bytes.
    const std::vector<boost::asio::const_buffer>& beginWrite();

    // The write in flight is done. Answers whether buffers wait for the next one.
    bool finishWrite();

    // Bytes not yet written, the write in flight included.
    size_t queuedBytes() const { return queuedBytes_; }

private:
    size_t maxQueuedBytes_;
    size_t queuedBytes_ = 0;
    bool writing_ = false;
    std::vector<SharedBuffer> inFlight_;
    std::vector<SharedBuffer> waiting_;
    std::vector<boost::asio::const_buffer> gathered_;
};

#include "routing/WriteQueue.h"

namespace {

// A queue that grew this large for a burst gives its memory back once it is
// written, so that an idle connection keeps little.
constexpr size_t kKeptCapacity = 64 * 1024;

}  // namespace

WriteQueue::Push WriteQueue::push(const SharedBuffer& buffer) {
    const size_t size = buffer->size();
    if (queuedBytes() + size > maxQueuedBytes_) {
        return Push::Overflow;
    }
    waiting_.insert(waiting_.end(), buffer->begin(), buffer->end());
    if (writing_ || waiting_.empty()) {
        return Push::Queued;
    }
    writing_ = true;
    return Push::WriteNow;
}

boost::asio::const_buffer WriteQueue::beginWrite() {
    inFlight_.swap(waiting_);
    return boost::asio::buffer(inFlight_);
}

bool WriteQueue::finishWrite() {
    if (inFlight_.capacity() > kKeptCapacity) {
        std::vector<uint8_t>().swap(inFlight_);
    } else {
        inFlight_.clear();
    }
    writing_ = !waiting_.empty();
    return writing_;
}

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
    if (writing_) {
        waiting_.insert(waiting_.end(), buffer->begin(), buffer->end());
        return Push::Queued;
    }
    if (size == 0) {
        return Push::Queued;
    }
    sharedFirst_ = buffer;
    writing_ = true;
    return Push::WriteNow;
}

boost::asio::const_buffer WriteQueue::beginWrite() {
    if (sharedFirst_ && waiting_.empty()) {
        sharedInFlight_ = std::move(sharedFirst_);
        return boost::asio::buffer(*sharedInFlight_);
    }
    if (sharedFirst_) {
        // More came before the write began: all of it goes in one write.
        inFlight_.assign(sharedFirst_->begin(), sharedFirst_->end());
        inFlight_.insert(inFlight_.end(), waiting_.begin(), waiting_.end());
        waiting_.clear();
        sharedFirst_.reset();
    } else {
        inFlight_.swap(waiting_);
    }
    return boost::asio::buffer(inFlight_);
}

bool WriteQueue::finishWrite() {
    sharedInFlight_.reset();
    if (inFlight_.capacity() > kKeptCapacity) {
        std::vector<uint8_t>().swap(inFlight_);
    } else {
        inFlight_.clear();
    }
    writing_ = !waiting_.empty();
    return writing_;
}

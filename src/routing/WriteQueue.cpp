#include "routing/WriteQueue.h"

WriteQueue::Push WriteQueue::push(const SharedBuffer& buffer) {
    const size_t size = buffer->size();
    if (queuedBytes_ + size > maxQueuedBytes_) {
        return Push::Overflow;
    }
    if (size == 0) {
        return Push::Queued;
    }
    queuedBytes_ += size;
    waiting_.push_back(buffer);
    if (writing_) {
        return Push::Queued;
    }
    writing_ = true;
    return Push::WriteNow;
}

const std::vector<boost::asio::const_buffer>& WriteQueue::beginWrite() {
    inFlight_.swap(waiting_);
    gathered_.clear();
    for (const SharedBuffer& buffer : inFlight_) {
        gathered_.emplace_back(buffer->data(), buffer->size());
    }
    return gathered_;
}

bool WriteQueue::finishWrite() {
    for (const SharedBuffer& buffer : inFlight_) {
        queuedBytes_ -= buffer->size();
    }
    inFlight_.clear();
    writing_ = !waiting_.empty();
    return writing_;
}

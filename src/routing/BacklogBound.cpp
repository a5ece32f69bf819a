/*
 * Bounds the bytes waiting across all joined consumers. added and released keep a running total.
 * Once the total passes the limit, one shed is posted to the event loop. It ends the consumer with
 * the most waiting bytes until the total fits.
 */
#include "routing/BacklogBound.h"

#include <boost/asio/post.hpp>

BacklogBound::BacklogBound(boost::asio::io_context& ioContext, size_t maxTotalBytes)
    : ioContext_(ioContext), maxTotalBytes_(maxTotalBytes) {}

void BacklogBound::join(Consumer& consumer) {
    // SIZE_MAX marks a consumer not joined, so joining twice does nothing.
    if (consumer.index_ != SIZE_MAX) {
        return;
    }
    consumer.index_ = consumers_.size();
    consumers_.push_back(&consumer);
}

void BacklogBound::leave(Consumer& consumer) {
    const size_t index = consumer.index_;
    if (index == SIZE_MAX || index >= consumers_.size() || consumers_[index] != &consumer) {
        return;
    }
    // Swap-with-last removal updates the moved consumer's index; the list's order is not kept.
    consumers_[index] = consumers_.back();
    consumers_[index]->index_ = index;
    consumers_.pop_back();
    consumer.index_ = SIZE_MAX;
}

void BacklogBound::added(size_t bytes) {
    total_ += bytes;
    if (total_ > maxTotalBytes_ && !shedding_) {
        shedding_ = true;
        std::weak_ptr<bool> alive = alive_;
        // shedding_ keeps a single shed pending, and the weak pointer stops it from running after
        // this bound is gone.
        boost::asio::post(ioContext_, [this, alive]() {
            if (!alive.expired()) {
                shed();
            }
        });
    }
}

void BacklogBound::released(size_t bytes) {
    // Clamps at zero so releasing more than was added cannot wrap the unsigned total.
    total_ -= bytes < total_ ? bytes : total_;
}

void BacklogBound::shed() {
    shedding_ = false;
    while (total_ > maxTotalBytes_ && !consumers_.empty()) {
        Consumer* largest = consumers_.front();
        for (Consumer* consumer : consumers_) {
            if (consumer->waitingBytes() > largest->waitingBytes()) {
                largest = consumer;
            }
        }
        const size_t before = consumers_.size();
        largest->endForBacklog();
        // endForBacklog is expected to leave the list, which is how the loop ends.
        if (consumers_.size() == before) {
            // A consumer that did not leave would be chosen again and again.
            released(largest->waitingBytes());
            leave(*largest);
        }
    }
}

#pragma once

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The bytes waiting for consumers, summed over all of them. Each consumer's own
// queue is bounded (WriteQueue::kMaxQueuedBytes), but a thousand stalled
// consumers would still hold gigabytes between them and slow everyone else
// down. Past this bound the consumer with most waiting is ended, as one that
// reached its own bound is; it happens from the event loop right after the
// handler that went past it, never inside another consumer's send.
class BacklogBound {
public:
    static constexpr size_t kMaxTotalBytes = size_t(256) * 1024 * 1024;

    class Consumer {
    public:
        virtual size_t waitingBytes() const = 0;
        // Ends the consumer; it leaves the bound as it ends.
        virtual void endForBacklog() = 0;

    protected:
        ~Consumer() = default;

    private:
        friend class BacklogBound;
        size_t index_ = SIZE_MAX;  // its place among the consumers, SIZE_MAX when not in
    };

    explicit BacklogBound(boost::asio::io_context& ioContext, size_t maxTotalBytes = kMaxTotalBytes);
    // Every consumer has left by then: the bound outlives them.
    ~BacklogBound() = default;

    BacklogBound(const BacklogBound&) = delete;
    BacklogBound& operator=(const BacklogBound&) = delete;

    // A consumer joins before its first bytes are added and leaves once its
    // waiting bytes are released.
    void join(Consumer& consumer);
    void leave(Consumer& consumer);

    void added(size_t bytes);
    void released(size_t bytes);

    size_t totalBytes() const { return total_; }

private:
    void shed();

    boost::asio::io_context& ioContext_;
    size_t maxTotalBytes_;
    size_t total_ = 0;
    std::vector<Consumer*> consumers_;
    bool shedding_ = false;
    // Held only by the bound: a posted shed that finds it gone touches nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/*
 * Checks that WriteQueue keeps one write in flight at a time. push answers WriteNow when the queue
 * is idle, Queued otherwise and Overflow past the byte bound; beginWrite hands back everything
 * waiting as one buffer, and finishWrite answers whether more is waiting.
 */
#include "routing/WriteQueue.h"

#include "RoutingTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text(const boost::asio::const_buffer& bytes) {
    return std::string(static_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

TEST(WriteQueue, OneWriteInFlightAndTheRestGoTogetherInOrder) {
    WriteQueue queue;
    EXPECT_EQ(queue.push(bufferOf("a")), WriteQueue::Push::WriteNow);
    EXPECT_EQ(queue.push(bufferOf("b")), WriteQueue::Push::Queued);
    EXPECT_EQ(text(queue.beginWrite()), "ab");

    // Given while "ab" is being written: they wait, in order, and leave together.
    EXPECT_EQ(queue.push(bufferOf("cc")), WriteQueue::Push::Queued);
    EXPECT_EQ(queue.push(bufferOf("ddd")), WriteQueue::Push::Queued);
    // 7 is the 2 bytes of "ab" still in flight plus the 5 queued: the count includes the write in
    // flight.
    EXPECT_EQ(queue.queuedBytes(), 7u);
    ASSERT_TRUE(queue.finishWrite());
    EXPECT_EQ(text(queue.beginWrite()), "ccddd");
    EXPECT_EQ(queue.push(bufferOf("e")), WriteQueue::Push::Queued);

    ASSERT_TRUE(queue.finishWrite());
    EXPECT_EQ(text(queue.beginWrite()), "e");
    EXPECT_FALSE(queue.finishWrite());
    EXPECT_EQ(queue.queuedBytes(), 0u);

    // Idle again: the next buffer starts a write.
    EXPECT_EQ(queue.push(bufferOf("f")), WriteQueue::Push::WriteNow);
}

TEST(WriteQueue, RefusesWhatWouldPassTheBoundAndQueuesOnlyWholeBuffers) {
    // Bound of 10 bytes: 5 in flight plus 4 queued makes 9, "ab" would make 11 and is refused
    // whole, while "0" makes exactly 10 and is accepted, so "ab" never appears.
    WriteQueue queue(10);
    EXPECT_EQ(queue.push(bufferOf("12345")), WriteQueue::Push::WriteNow);
    queue.beginWrite();
    EXPECT_EQ(queue.push(bufferOf("6789")), WriteQueue::Push::Queued);
    // 11 bytes would wait, the write in flight included: refused whole.
    EXPECT_EQ(queue.push(bufferOf("ab")), WriteQueue::Push::Overflow);
    EXPECT_EQ(queue.queuedBytes(), 9u);
    EXPECT_EQ(queue.push(bufferOf("0")), WriteQueue::Push::Queued);
    queue.finishWrite();
    EXPECT_EQ(text(queue.beginWrite()), "67890");
}

TEST(WriteQueue, WritesABufferThatFindsItIdleFromWhereItIsAndLetsItGoAfter) {
    WriteQueue queue;
    const SharedBuffer batch = bufferOf("batch");
    EXPECT_EQ(queue.push(batch), WriteQueue::Push::WriteNow);
    const boost::asio::const_buffer written = queue.beginWrite();
    // A lone buffer is written where it lies, not copied, and the queue holds one reference to it
    // until finishWrite drops it.
    EXPECT_EQ(written.data(), batch->data());
    EXPECT_EQ(batch.use_count(), 2);
    EXPECT_EQ(queue.push(bufferOf("next")), WriteQueue::Push::Queued);
    // 9 is "batch" in flight plus "next".
    EXPECT_EQ(queue.queuedBytes(), 9u);
    ASSERT_TRUE(queue.finishWrite());
    EXPECT_EQ(batch.use_count(), 1);
    EXPECT_EQ(text(queue.beginWrite()), "next");
}

#include "routing/WriteQueue.h"

#include "RoutingTestSupport.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string gatheredText(const std::vector<boost::asio::const_buffer>& buffers) {
    std::string text;
    for (const auto& buffer : buffers) {
        text.append(static_cast<const char*>(buffer.data()), buffer.size());
    }
    return text;
}

}  // namespace

TEST(WriteQueue, OneWriteInFlightAndTheRestGoTogetherInOrder) {
    WriteQueue queue;
    EXPECT_EQ(queue.push(bufferOf("a")), WriteQueue::Push::WriteNow);
    EXPECT_EQ(gatheredText(queue.beginWrite()), "a");

    // Given while "a" is being written: they wait, in order, and leave together.
    EXPECT_EQ(queue.push(bufferOf("bb")), WriteQueue::Push::Queued);
    EXPECT_EQ(queue.push(bufferOf("ccc")), WriteQueue::Push::Queued);
    EXPECT_EQ(queue.queuedBytes(), 6u);
    ASSERT_TRUE(queue.finishWrite());
    const auto& gathered = queue.beginWrite();
    EXPECT_EQ(gathered.size(), 2u);
    EXPECT_EQ(gatheredText(gathered), "bbccc");
    EXPECT_EQ(queue.push(bufferOf("d")), WriteQueue::Push::Queued);

    ASSERT_TRUE(queue.finishWrite());
    EXPECT_EQ(gatheredText(queue.beginWrite()), "d");
    EXPECT_FALSE(queue.finishWrite());
    EXPECT_EQ(queue.queuedBytes(), 0u);

    // Idle again: the next buffer starts a write at once.
    EXPECT_EQ(queue.push(bufferOf("e")), WriteQueue::Push::WriteNow);
}

TEST(WriteQueue, HoldsEveryBufferUntilItsWriteCompletes) {
    WriteQueue queue;
    auto buffer = bufferOf("frame");
    queue.push(buffer);
    queue.beginWrite();
    EXPECT_EQ(buffer.use_count(), 2);
    queue.finishWrite();
    EXPECT_EQ(buffer.use_count(), 1);
}

TEST(WriteQueue, RefusesWhatWouldPassTheBoundAndSendsOnlyWholeBuffers) {
    WriteQueue queue(10);
    EXPECT_EQ(queue.push(bufferOf("12345")), WriteQueue::Push::WriteNow);
    queue.beginWrite();
    EXPECT_EQ(queue.push(bufferOf("6789")), WriteQueue::Push::Queued);
    // 11 bytes would wait: refused whole, nothing of it is queued.
    EXPECT_EQ(queue.push(bufferOf("ab")), WriteQueue::Push::Overflow);
    EXPECT_EQ(queue.queuedBytes(), 9u);
    EXPECT_EQ(queue.push(bufferOf("0")), WriteQueue::Push::Queued);
    queue.finishWrite();
    EXPECT_EQ(gatheredText(queue.beginWrite()), "67890");
}

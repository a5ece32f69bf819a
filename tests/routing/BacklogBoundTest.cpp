#include "routing/BacklogBound.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class FakeConsumer final : public BacklogBound::Consumer {
public:
    FakeConsumer(BacklogBound& bound, size_t waiting) : bound_(bound), waiting_(waiting) {
        bound_.join(*this);
        bound_.added(waiting_);
    }
    size_t waitingBytes() const override { return waiting_; }
    void endForBacklog() override {
        ended = true;
        bound_.released(waiting_);
        waiting_ = 0;
        bound_.leave(*this);
    }
    bool ended = false;

private:
    BacklogBound& bound_;
    size_t waiting_;
};

}  // namespace

TEST(BacklogBound, PastTheBoundTheConsumersWithMostWaitingEndAfterTheHandler) {
    boost::asio::io_context io;
    BacklogBound bound(io, 1000);
    std::vector<std::unique_ptr<FakeConsumer>> consumers;
    // Every consumer leaves before the bound goes.
    struct LeaveAll {
        std::vector<std::unique_ptr<FakeConsumer>>& consumers;
        ~LeaveAll() {
            for (auto& consumer : consumers) {
                if (!consumer->ended) consumer->endForBacklog();
            }
        }
    } leaveAll{consumers};
    for (size_t waiting : {100, 400, 50, 300, 250}) {
        consumers.push_back(std::make_unique<FakeConsumer>(bound, waiting));
    }
    EXPECT_EQ(bound.totalBytes(), 1100u);
    // Nobody is ended inside the send that went past the bound.
    for (const auto& consumer : consumers) EXPECT_FALSE(consumer->ended);
    io.run();
    EXPECT_TRUE(consumers[1]->ended);  // 400 of 1100: 700 left
    for (size_t i : {0, 2, 3, 4}) EXPECT_FALSE(consumers[i]->ended) << i;
    EXPECT_EQ(bound.totalBytes(), 700u);

    // Bytes written to a peer are released; a consumer that left counts no more.
    bound.released(200);
    consumers[3]->endForBacklog();
    EXPECT_EQ(bound.totalBytes(), 200u);
    consumers.push_back(std::make_unique<FakeConsumer>(bound, 900));  // 1100 again
    io.restart();
    io.run();
    EXPECT_TRUE(consumers[5]->ended);
    EXPECT_FALSE(consumers[0]->ended || consumers[2]->ended || consumers[4]->ended);
}

TEST(BacklogBound, APendingShedOutlivesNoBound) {
    boost::asio::io_context io;
    bool ended = false;
    {
        BacklogBound bound(io, 10);
        FakeConsumer consumer(bound, 20);
        consumer.endForBacklog();  // it leaves, the bound goes, its shed is still queued
        ended = consumer.ended;
    }
    io.run();  // would touch the destroyed bound under the sanitizers
    EXPECT_TRUE(ended);
}

#include "web/AnswerWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

TEST(AnswerWorker, RunsJobsInOrderOnItsOwnThread) {
    AnswerWorker worker;
    std::string order;
    std::thread::id ranOn;
    for (const char c : std::string("abc")) {
        ASSERT_TRUE(worker.post([&order, &ranOn, c] {
            order += c;
            ranOn = std::this_thread::get_id();
        }));
    }
    worker.waitIdle();
    EXPECT_EQ(order, "abc");
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

// While a job runs, at most the bound waits; at stop the waiting jobs are
// dropped unrun and later posts are refused.
TEST(AnswerWorker, BoundsTheWaitingJobsAndDropsThemAtStop) {
    AnswerWorker worker(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::atomic<int> ran{0};
    ASSERT_TRUE(worker.post([&] {
        started.set_value();
        released.wait();
        ++ran;
    }));
    started.get_future().wait();
    EXPECT_TRUE(worker.post([&] { ++ran; }));
    EXPECT_TRUE(worker.post([&] { ++ran; }));
    EXPECT_FALSE(worker.post([&] { ++ran; }));

    std::thread stopper([&] { worker.stop(); });
    // The waiting jobs go at once; the running one ends before stop returns.
    while (worker.waiting() != 0) {
        std::this_thread::yield();
    }
    release.set_value();
    stopper.join();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(worker.post([&] { ++ran; }));
    worker.waitIdle();
    EXPECT_EQ(ran, 1);
}

// A job that throws loses only itself.
TEST(AnswerWorker, GoesOnAfterAJobThrows) {
    AnswerWorker worker;
    bool ran = false;
    ASSERT_TRUE(worker.post([] { throw std::runtime_error("no memory"); }));
    ASSERT_TRUE(worker.post([&ran] { ran = true; }));
    worker.waitIdle();
    EXPECT_TRUE(ran);
}

}  // namespace

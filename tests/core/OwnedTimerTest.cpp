#include "core/OwnedTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

TEST(OwnedTimerTest, CallsTheHandlerOnceThePeriodHasPassed) {
    boost::asio::io_context io;
    OwnedTimer timer(io);
    int calls = 0;
    boost::system::error_code seen = boost::asio::error::fault;
    timer.wait(1ms, [&](const boost::system::error_code& error) {
        ++calls;
        seen = error;
    });
    io.run_for(5s);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(seen);
    EXPECT_TRUE(io.stopped());
}

// Cancelled, replaced or destroyed: no handler runs, and the loop is not kept busy.
TEST(OwnedTimerTest, CancelledReplacedOrDestroyedWaitsReachNoHandler) {
    boost::asio::io_context io;
    int calls = 0;
    OwnedTimer cancelled(io);
    cancelled.wait(1ms, [&](const boost::system::error_code&) { ++calls; });
    cancelled.cancel();

    OwnedTimer replaced(io);
    int replacements = 0;
    replaced.wait(1h, [&](const boost::system::error_code&) { ++calls; });
    replaced.wait(1ms, [&](const boost::system::error_code&) { ++replacements; });
    {
        auto destroyed = std::make_unique<OwnedTimer>(io);
        destroyed->wait(1ms, [&](const boost::system::error_code&) { ++calls; });
    }
    io.run_for(5s);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(replacements, 1);
    EXPECT_TRUE(io.stopped());
}

// Two waits due at the same moment complete together; each handler cancels the
// other timer, whose completion is then already queued without the
// cancellation error. Only the first handler may run.
TEST(OwnedTimerTest, CompletionAlreadyDueWhenCancelledReachesNoHandler) {
    boost::asio::io_context io;
    OwnedTimer first(io);
    OwnedTimer second(io);
    int calls = 0;
    first.wait(0ms, [&](const boost::system::error_code&) {
        ++calls;
        second.cancel();
    });
    second.wait(0ms, [&](const boost::system::error_code&) {
        ++calls;
        first.cancel();
    });
    io.run_for(5s);
    EXPECT_EQ(calls, 1);
}

}  // namespace

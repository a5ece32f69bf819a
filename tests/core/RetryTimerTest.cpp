/*
 * Tests RetryTimer. wait logs the name, the timer's text and the count, then calls back once the
 * count of units has passed. A wait cancelled afterwards never calls back, but its line has
 * already been logged.
 */
#include "core/RetryTimer.h"

#include "core/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The wait is told before it begins and lasts its count of units; a cancelled
// wait calls nothing.
TEST(RetryTimerTest, TellsTheWaitAndCallsBackOnceItHasPassed) {
    LogCapture log;
    boost::asio::io_context io;
    // With a unit of 2 ms, the count of 10 must wait at least 20 ms, which waited checks.
    RetryTimer timer(io, 2ms, " reconnect in ");
    const auto begun = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration waited{};
    std::vector<std::string> linesAtCall;
    int calls = 0;
    timer.wait("inConnect(beast:127.0.0.1:30005)", 10, [&](const boost::system::error_code& error) {
        EXPECT_FALSE(error);
        ++calls;
        waited = std::chrono::steady_clock::now() - begun;
        // These lines are taken inside the callback, so they show that both waits were told before
        // any callback ran, the cancelled one included.
        linesAtCall = log.lines();
    });
    RetryTimer cancelled(io, 1ms, " try resolve in ");
    cancelled.wait("outConnectUdp(avr:localhost:30002)", 15, [&](const boost::system::error_code&) { ++calls; });
    cancelled.cancel();
    io.run_for(5s);

    EXPECT_EQ(calls, 1);
    EXPECT_GE(waited, 20ms);
    EXPECT_EQ(linesAtCall, (std::vector<std::string>{"inConnect(beast:127.0.0.1:30005) reconnect in 10 seconds",
                                                     "outConnectUdp(avr:localhost:30002) try resolve in 15 seconds"}));
}

}  // namespace

/*
 * Runs StallClock through tables of looks at one connection and checks, after each look, how long
 * the client has taken nothing and whether the connection counts as idle. The clock runs only
 * while bytes sit in the system for the client. It restarts when the client takes any, and stops
 * when the system holds none. Requests held behind the replies do not stop it. Bytes waiting only
 * in the server never count as a stall.
 */
#include "web/httpd/StallClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One look at a connection at `atMs`, and what the clock says right after it:
// how long the client has taken nothing, and whether the connection is idle
// (no read or write since 0, idle limit 1000 ms).
struct Step {
    // As the cases read them, the client has taken written minus inSystem bytes: 135168 and 131072
    // mean 4096 taken, and a rise of 2000 in both means nothing taken.
    int64_t atMs;
    int64_t written, inSystem, unsent;
    bool requestsWaiting;
    // stalledMs and idle are the answers expected right after this look, not inputs to it.
    int64_t stalledMs;
    bool idle;
};

// Passed as the idle limit with last activity at 0, so a connection with nothing waiting is not
// idle at 500 ms but is at 1100 ms.
constexpr int64_t kIdleLimitMs = 1000;

}  // namespace

TEST(StallClock, CountsTheTimeAClientTakesNoneOfWhatTheSystemHoldsForIt) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a client that never reads: the clock runs from the first look that finds bytes in the system",
         {{100, 135168, 131072, 900000, false, 0, false},
          {700, 135168, 131072, 900000, false, 600, false},
          {60100, 135168, 131072, 900000, false, 60000, false}}},
        {"a client that takes any byte starts the clock again",
         {{100, 200000, 150000, 0, false, 0, false},
          {900, 200000, 150000, 0, false, 800, false},
          {1000, 200000, 149999, 0, false, 0, false},
          {1600, 200000, 149999, 0, false, 600, false}}},
        {"the system taking more is not the client taking any",
         {{100, 1000, 500, 0, false, 0, false},
          {500, 3000, 2500, 0, false, 400, false},
          {900, 3000, 2500, 0, false, 800, false}}},
        {"its replies all in the system and its requests held behind them",
         {{100, 4000000, 131072, 0, true, 0, false}, {61100, 4000000, 131072, 0, true, 61000, false}}},
        {"bytes that wait only in the server are the server's delay",
         {{100, 1000, 0, 500000, false, 0, false}, {5000, 1000, 0, 500000, false, 0, false}}},
        {"a client that takes all the system held stops the clock",
         {{100, 1000, 800, 0, false, 0, false},
          {900, 1000, 800, 0, false, 800, false},
          {1000, 1000, 0, 0, false, 0, false},
          {2000, 1000, 0, 0, false, 0, true}}},
        {"requests held for the server's bounds: neither stalled nor idle, and idle counts from then on",
         {{100, 10, 0, 0, true, 0, false},
          {5000, 10, 0, 0, true, 0, false},
          {5500, 10, 0, 0, false, 0, false},
          {6100, 10, 0, 0, false, 0, true}}},
        {"nothing waits: the idle limit governs", {{500, 0, 0, 0, false, 0, false}, {1100, 0, 0, 0, false, 0, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh clock for each case, so the first step of each case meets a clock that has had
        // no earlier look and reports 0 stalled.
        StallClock clock;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.atMs);
            // The look comes before both queries at the same time, so each expectation sees the
            // state this step left behind.
            clock.look(step.atMs, StallLook{step.written, step.inSystem, step.unsent, step.requestsWaiting});
            EXPECT_EQ(clock.stalledMs(step.atMs), step.stalledMs);
            EXPECT_EQ(clock.idle(step.atMs, 0, kIdleLimitMs), step.idle);
        }
    }
}

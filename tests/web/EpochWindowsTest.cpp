#include "web/EpochWindows.h"

#include <gtest/gtest.h>

// Windows of 250 ms, four to a second: noted at 0, 250, 500 ms (the first
// second), 1000 and 1500 ms (the second), 2000 ms (the third), with a moment
// without change, another in a window noted already and a late one between.
TEST(EpochWindows, AnEpochWidensToTheFirstWindowOfItsSecondAndARecentOneToTheSecondBefore) {
    EpochWindows windows;
    windows.note(0, 10);
    windows.note(100, 15);  // the same window: no new start
    windows.note(250, 20);
    windows.note(500, 30);
    windows.note(1000, 40);
    windows.note(1250, 40);  // nothing changed: no new start
    windows.note(1500, 50);
    windows.note(2000, 60);
    windows.note(1900, 70);  // a window already past
    EXPECT_EQ(windows.openStart(), 60u);
    struct Case {
        uint64_t epoch;
        std::optional<uint64_t> from;
    };
    const Case cases[] = {
        {0, std::nullopt},  // the whole list
        {9, 1},             // before every kept window: since the start
        {10, 10},
        {25, 10},
        {39, 10},
        {40, 40},
        {55, 40},
        {60, 40},
        {99, 40},  // the newest second asks from the one before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.epoch);
        EXPECT_EQ(windows.widened(c.epoch), c.from);
    }

    // A second without a window: the next window there is, never past the epoch.
    EpochWindows sparse;
    sparse.note(0, 10);
    sparse.note(3000, 20);
    EXPECT_EQ(sparse.widened(15), 10u);
    EXPECT_EQ(sparse.widened(25), 20u);
}

TEST(EpochWindows, KeepsItsNewestWindowsOnly) {
    EpochWindows windows;
    const uint64_t kept = EpochWindows::kKeptWindows;
    for (uint64_t i = 0; i <= kept + 1; ++i) windows.note(int64_t(i) * EpochWindows::kWindowMs, 100 * (i + 1));
    EXPECT_EQ(windows.widened(150), EpochWindows::kFromTheStart);
    EXPECT_EQ(windows.widened(250), EpochWindows::kFromTheStart);
    EXPECT_EQ(windows.widened(350), 300u);
}

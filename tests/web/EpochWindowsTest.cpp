#include "web/EpochWindows.h"

#include <gtest/gtest.h>

// Windows noted at 0, 250 and 500 ms with the epochs 10, 20 and 30, a moment
// without change (the epoch still 30 at 750 ms) and a late note that the
// windows' time has already passed.
TEST(EpochWindows, AnEpochWidensToTheStartOfItsClosedWindowOnly) {
    EpochWindows windows;
    windows.note(0, 10);
    windows.note(100, 15);  // the same window: no new start
    windows.note(250, 20);
    windows.note(500, 30);
    windows.note(750, 30);
    windows.note(600, 40);  // a window already past
    struct Case {
        uint64_t epoch;
        std::optional<uint64_t> start;
    };
    const Case cases[] = {
        {9, std::nullopt},  // before every kept window
        {10, 10},           {15, 10}, {19, 10},
        {20, 20},           {29, 20}, {30, std::nullopt},  // the open window, which a quiet moment leaves open
        {45, std::nullopt},                                // past the table's epoch: from before a restart
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.epoch);
        EXPECT_EQ(windows.startOf(c.epoch), c.start);
    }
}

TEST(EpochWindows, KeepsItsNewestWindowsOnly) {
    EpochWindows windows;
    const uint64_t kept = EpochWindows::kKeptWindows;
    for (uint64_t i = 0; i <= kept + 1; ++i) windows.note(int64_t(i) * EpochWindows::kWindowMs, 100 * (i + 1));
    EXPECT_EQ(windows.startOf(150), std::nullopt);
    EXPECT_EQ(windows.startOf(250), std::nullopt);
    EXPECT_EQ(windows.startOf(350), 300u);
    EXPECT_EQ(windows.startOf(100 * (kept + 1) + 50), 100 * (kept + 1));
}

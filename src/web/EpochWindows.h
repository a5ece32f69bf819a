#pragma once

#include <cstdint>
#include <deque>
#include <optional>

// The aircraft table's epochs cut into windows of a short time each, so that
// pages that poll with epochs of the same moment can share one reply: the
// changes since the window's start hold every change since any epoch in it.
// The window that an epoch falls in is known once it is closed, that is once a
// later window has begun: a reply made after that carries an epoch past the
// whole window, so no page is handed an epoch older than the one it sent.
class EpochWindows {
public:
    // How long one window lasts: well within the second at which a page polls.
    static constexpr int64_t kWindowMs = 250;
    // How many windows are kept; a page whose epoch is older is answered alone.
    static constexpr size_t kKeptWindows = 240;

    // The table's epoch as read at `nowMs` (monotonic): the first note of a
    // new window marks where it begins.
    void note(int64_t nowMs, uint64_t epoch);
    // Where the closed window that holds `epoch` began; none when the epoch
    // lies in the window still open, past it or before every kept one.
    std::optional<uint64_t> startOf(uint64_t epoch) const;

private:
    std::deque<uint64_t> starts_;  // growing
    int64_t window_ = INT64_MIN;   // the window of the last note
};

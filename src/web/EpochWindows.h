#pragma once

#include <cstdint>
#include <deque>
#include <optional>

// The aircraft table's epochs cut into windows of a short time each, so that
// pages that poll with epochs of their own can share one reply: the changes
// since a window's start hold every change since any later epoch. A page's
// epoch is widened to the first window of its second, and a recent one to the
// first window of the second before the newest: for a whole second every page
// that polls about once a second asks from the same start. An epoch older than
// every kept window (a page that slept, a client asking from some early epoch)
// is widened to the list since the table's start, which all such share.
class EpochWindows {
public:
    // Where an epoch older than every kept window asks from: every change, and
    // every track reset that the client may have missed ("FSYNC" needs a
    // client epoch that is not 0).
    static constexpr uint64_t kFromTheStart = 1;
    // How long one window lasts.
    static constexpr int64_t kWindowMs = 250;
    // The windows that one start stands for.
    static constexpr int64_t kWindowsPerSpan = 4;
    // How many windows are kept; a page whose epoch is older asks from
    // kFromTheStart, with every other such page.
    static constexpr size_t kKeptWindows = 240;

    // The table's epoch as read at `nowMs` (monotonic): the first note of a
    // new window marks where it begins.
    void note(int64_t nowMs, uint64_t epoch);
    // Where a page's list since `epoch` may start from instead, at most the
    // epoch itself; none for epoch 0 (the whole list, asked for as it is).
    std::optional<uint64_t> widened(uint64_t epoch) const;
    // Where the newest window began: every reply made from now on carries an
    // epoch at least this, so it answers every page of an epoch below it.
    uint64_t openStart() const { return windows_.empty() ? 0 : windows_.back().start; }

private:
    struct Window {
        int64_t number;  // of kWindowMs since the monotonic clock's start
        uint64_t start;  // the table's epoch then
    };
    std::deque<Window> windows_;  // growing in both
    int64_t lastNumber_ = INT64_MIN;
};

#include "web/EpochWindows.h"

#include <algorithm>

void EpochWindows::note(int64_t nowMs, uint64_t epoch) {
    const int64_t window = nowMs / kWindowMs;
    if (window <= window_) return;
    window_ = window;
    // A window in which the table did not change is one with the last.
    if (!starts_.empty() && epoch <= starts_.back()) return;
    starts_.push_back(epoch);
    if (starts_.size() > kKeptWindows) starts_.pop_front();
}

std::optional<uint64_t> EpochWindows::startOf(uint64_t epoch) const {
    // The first start past the epoch closes its window.
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), epoch);
    if (next == starts_.begin() || next == starts_.end()) return std::nullopt;
    return *(next - 1);
}

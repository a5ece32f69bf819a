#include "web/EpochWindows.h"

#include <algorithm>

void EpochWindows::note(int64_t nowMs, uint64_t epoch) {
    const int64_t number = nowMs / kWindowMs;
    if (number <= lastNumber_) return;
    lastNumber_ = number;
    // A window in which the table did not change is one with the last.
    if (!windows_.empty() && epoch <= windows_.back().start) return;
    windows_.push_back(Window{number, epoch});
    if (windows_.size() > kKeptWindows) windows_.pop_front();
}

std::optional<uint64_t> EpochWindows::widened(uint64_t epoch) const {
    const auto after = std::upper_bound(windows_.begin(), windows_.end(), epoch,
                                        [](uint64_t value, const Window& window) { return value < window.start; });
    if (epoch < kFromTheStart) return std::nullopt;
    if (after == windows_.begin()) return kFromTheStart;
    const int64_t newestSpan = windows_.back().number / kWindowsPerSpan;
    const int64_t span = std::min((after - 1)->number / kWindowsPerSpan, newestSpan - 1);
    // The first window of that span, or of a later one when it has none; never
    // past the epoch's own, which is in a span at least as late.
    const auto first = std::lower_bound(windows_.begin(), after, span, [](const Window& window, int64_t value) {
        return window.number / kWindowsPerSpan < value;
    });
    return first->start;
}

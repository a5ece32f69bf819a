#include "tracking/RecentAircraftCounts.h"

void RecentAircraftCounts::move(Mark& mark, uint32_t second, Class kind) {
    if (kind == Class::None) second = 0;
    if (mark.kind == kind && mark.second == second) return;
    if (mark.kind != Class::None) {
        auto found = perSecond_.find(mark.second);
        if (found != perSecond_.end()) {
            Row& row = found->second;
            --row[size_t(mark.kind) - 1];
            if (row[0] == 0 && row[1] == 0 && row[2] == 0) perSecond_.erase(found);
        }
    }
    if (kind != Class::None) ++perSecond_[second][size_t(kind) - 1];
    mark.second = second;
    mark.kind = kind;
}

void RecentAircraftCounts::add(const Row& row, Counts& counts) const {
    counts.modeS += row[0];
    counts.adsb += row[1];
    counts.mlat += row[2];
}

RecentAircraftCounts::Counts RecentAircraftCounts::within(uint32_t now, uint32_t seconds) const {
    // A second s is recent when now - s, read as a signed 32-bit difference,
    // is at most `seconds`: s lies in the circular range from now - seconds
    // to half the clock's turn past it.
    const uint32_t first = now - seconds;
    const uint32_t last = first + (uint32_t(1) << 31) + seconds;
    Counts counts;
    if (first <= last) {
        for (auto it = perSecond_.lower_bound(first); it != perSecond_.end() && it->first <= last; ++it) {
            add(it->second, counts);
        }
    } else {
        for (auto it = perSecond_.lower_bound(first); it != perSecond_.end(); ++it) add(it->second, counts);
        for (auto it = perSecond_.begin(); it != perSecond_.end() && it->first <= last; ++it) add(it->second, counts);
    }
    return counts;
}

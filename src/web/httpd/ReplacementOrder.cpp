/*
 * Picks which connection gives its place to a new client. Kinds are ranked; a Stalled connection
 * qualifies only after the stall limit; and of equals, the earliest `sinceMs` goes first.
 */
#include "web/httpd/ReplacementOrder.h"

#include <cstddef>

namespace {

// The kinds in the order they give their places; Serving never does.
int rank(Standing::Kind kind) {
    switch (kind) {
    case Standing::Kind::UnfinishedRequest:
        return 0;
    case Standing::Kind::Quiet:
        return 1;
    case Standing::Kind::Stalled:
        return 2;
    case Standing::Kind::Serving:
        break;
    }
    // Serving ranks last, though mayGiveWay already keeps it out of every choice.
    return 3;
}

}  // namespace

bool ReplacementOrder::mayGiveWay(const Standing& standing, int64_t nowMs) const {
    switch (standing.kind) {
    case Standing::Kind::UnfinishedRequest:
    case Standing::Kind::Quiet:
        return true;
    case Standing::Kind::Stalled:
        return nowMs - standing.sinceMs >= stalledLimitMs_;
    case Standing::Kind::Serving:
        break;
    }
    return false;
}

bool ReplacementOrder::before(const Standing& a, const Standing& b) const {
    if (rank(a.kind) != rank(b.kind)) {
        return rank(a.kind) < rank(b.kind);
    }
    return a.sinceMs < b.sinceMs;
}

int ReplacementOrder::firstToGiveWay(const std::vector<Standing>& standings, int64_t nowMs) const {
    int first = -1;
    for (int i = 0; i < static_cast<int>(standings.size()); ++i) {
        const Standing& standing = standings[static_cast<size_t>(i)];
        // Testing not-before lets a later equal replace the pick, so in a list running most recent
        // first the earliest accepted wins. For example, two Quiet entries since 500 at indices 1
        // and 3 pick 3.
        if (mayGiveWay(standing, nowMs) && (first < 0 || !before(standings[static_cast<size_t>(first)], standing))) {
            first = i;
        }
    }
    return first;
}

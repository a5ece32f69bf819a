#pragma once

#include <cstdint>
#include <vector>

// How a connection stands when every place is taken and a new client needs
// one.
struct Standing {
    enum class Kind {
        // A request or a reply on its way, taken as it comes: it keeps its place.
        Serving,
        // Some of a request has come, not all of it.
        UnfinishedRequest,
        // Nothing in flight: no byte of a request, nothing held, unsent or
        // unacknowledged. Its client loses nothing but the connection, and a
        // browser opens another for its next request.
        Quiet,
        // Its client has taken none of what the system holds for it.
        Stalled,
    };
    Kind kind = Kind::Serving;
    // Since when: the request's first byte, the connection's last activity, or
    // the last byte its client took.
    int64_t sinceMs = 0;
};

// The order in which connections give their places to new clients: first the
// one that has waited longest on an unfinished request (a client trickling a
// request holds a place that a new client needs more), then the one quiet longest,
// then the one whose client has taken none of its replies longest, once that
// is `stalledLimitMs` (a pause that long costs the client its reply). A
// connection serving a client that takes its replies never gives its place.
class ReplacementOrder {
public:
    explicit ReplacementOrder(int64_t stalledLimitMs) : stalledLimitMs_(stalledLimitMs) {}

    // Whether a connection standing so may give its place at `nowMs`.
    bool mayGiveWay(const Standing& standing, int64_t nowMs) const;

    // Whether `a` gives its place before `b`; both may.
    bool before(const Standing& a, const Standing& b) const;

    // The index of the connection that gives its place first, or -1 when none
    // may. The list runs most recent first: of equals, the one accepted
    // first goes.
    int firstToGiveWay(const std::vector<Standing>& standings, int64_t nowMs) const;

private:
    int64_t stalledLimitMs_;
};

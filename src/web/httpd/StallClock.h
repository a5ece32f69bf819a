#pragma once

#include <algorithm>
#include <cstdint>

// What one look at a connection finds of the bytes that wait for its client.
struct StallLook {
    // Of its replies, what the system has taken from the server so far, and
    // what it still holds of them (sent and not acknowledged, or not sent
    // yet): the rest the client has taken.
    int64_t written = 0;
    int64_t inSystem = 0;
    // What still waits in the server.
    int64_t unsent = 0;
    // Its next requests wait, behind its own replies or the server's bounds.
    bool requestsWaiting = false;
};

// Whether a connection's client still takes its replies, judged by what it
// has acknowledged (what the system was given less what it still holds), not
// by the room the system has for more. The clock runs while the system holds
// bytes that the client has not taken, and starts again whenever it takes
// any, however little; bytes that wait only in the server (for the pass's
// turn, or the pass that writes them) are the server's delay. A connection
// with anything waiting for it, or requests waiting, is not idle: the stall
// limits govern it instead.
class StallClock {
public:
    // Takes note of what the connection holds now.
    void look(int64_t nowMs, const StallLook& look);

    // How long its client has taken none of what the system holds for it, as
    // of the last look: 0 when the system holds nothing for it.
    int64_t stalledMs(int64_t nowMs) const { return running_ ? nowMs - sinceMs_ : 0; }

    // Whether the connection has had no read, no write and nothing waiting
    // for longer than `limitMs`.
    bool idle(int64_t nowMs, int64_t lastIoMs, int64_t limitMs) const;

    // What its client had taken at the last look.
    int64_t taken() const { return taken_; }

    // Whether anything waited for the connection at the last look.
    bool busy() const { return busy_; }

    // Since when nothing has waited for it: its last read or write, or the
    // last look that found something waiting, whichever came later.
    int64_t quietSinceMs(int64_t lastIoMs) const { return std::max(lastIoMs, busyAtMs_); }

private:
    int64_t taken_ = 0;
    bool running_ = false;
    int64_t sinceMs_ = 0;
    bool busy_ = false;     // something waited at the last look
    int64_t busyAtMs_ = 0;  // the last look that found something waiting
};

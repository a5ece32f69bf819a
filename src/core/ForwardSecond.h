#pragma once

#include <cstdint>

// Gates a walk over a whole table to once per second of a time that only goes
// forward. Receive times of several inputs, and a reader's clock beside them,
// may differ by a second: were the walk run at every change of second, they
// would take turns at running it on every message. A clock set back by more
// than a minute starts the count again, so the walks do not stop until the
// clock catches up.
class ForwardSecond {
public:
    static constexpr int64_t kClockStepBackSeconds = 60;

    // True, and `now` kept, when a walk is due at `now`.
    bool advance(int64_t now) {
        if (started_ && now <= last_ && now + kClockStepBackSeconds >= last_) return false;
        started_ = true;
        last_ = now;
        return true;
    }

private:
    int64_t last_ = 0;
    bool started_ = false;
};

/*
 * Updates the stall clock from one look. The client's taken total only grows, and the clock
 * restarts whenever that total grows or the clock was stopped. The clock stops once the system
 * holds nothing.
 */
#include "web/httpd/StallClock.h"

void StallClock::look(int64_t nowMs, const StallLook& look) {
    const int64_t taken = look.written - look.inSystem;
    const bool took = taken > taken_;
    taken_ = std::max(taken_, taken);
    if (look.inSystem <= 0) {
        running_ = false;
    } else if (took || !running_) {
        running_ = true;
        sinceMs_ = nowMs;
    }
    busy_ = look.inSystem > 0 || look.unsent > 0 || look.requestsWaiting;
    if (busy_) {
        busyAtMs_ = nowMs;
    }
}

bool StallClock::idle(int64_t nowMs, int64_t lastIoMs, int64_t limitMs) const {
    return !busy_ && nowMs - quietSinceMs(lastIoMs) > limitMs;
}

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// The one way a part reads the time of day: it takes a WallClock, the real one
// by default, so that a test can put the time where it likes.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Unix seconds cut to their low 32 bits, as the parser stamps every message.
inline uint32_t unixSeconds(std::chrono::system_clock::time_point time) {
    return uint32_t(std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
}

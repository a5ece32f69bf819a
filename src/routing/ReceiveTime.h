#pragma once

#include <cstdint>

// Receive times are Unix seconds cut to their low 32 bits, as the parser
// stamps every message (see unixSeconds).

// Seconds from `earlier` to `later`, negative when `later` is the earlier one,
// taken modulo 2^32 like the times themselves.
inline int64_t secondsBetween(uint32_t earlier, uint32_t later) {
    return int32_t(later - earlier);
}

// The age at `now` of what happened at `then`; 0 when the clock has stepped
// back since: a step back must not make everything look ancient.
inline uint32_t secondsSince(uint32_t then, uint32_t now) {
    const int64_t seconds = secondsBetween(then, now);
    return seconds > 0 ? uint32_t(seconds) : 0;
}

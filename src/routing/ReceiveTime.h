#pragma once

#include <cstdint>

// Receive times are Unix seconds cut to their low 32 bits, as the parser
// stamps every message (see unixSeconds).

// Seconds from `earlier` to `later`, negative when `later` is the earlier one,
// taken modulo 2^32 like the times themselves.
inline int64_t secondsBetween(uint32_t earlier, uint32_t later) {
    return int32_t(later - earlier);
}

#pragma once

#include <boost/container/small_vector.hpp>

#include <cstdint>

// The bytes of one received frame. Mode S frames (at most 14 bytes) stay inside
// the message; only the raw text of an SBS line needs the heap.
using FrameBytes = boost::container::small_vector<uint8_t, 14>;

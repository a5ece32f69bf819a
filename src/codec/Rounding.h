#pragma once

#include <cmath>

namespace codec {

// The one rounding of the codec: halves round up, also below zero.
inline double round(double x) {
    return std::floor(x + 0.5);
}

}  // namespace codec

#pragma once

#include "codec/ReceiverLocation.h"

#include <cstdint>
#include <optional>

// Compact position reports: a position travels as 17-bit fractions of a latitude
// zone and a longitude zone, in an even or an odd frame. Two frames of both kinds
// give the position anywhere on earth (global decoding); one frame gives it near
// a known position (local decoding). Surface frames use zones a quarter the size
// and need a reference to tell the four quadrants apart.

using CprPosition = ReceiverLocation::Position;

// 2^17: the raw latitude and longitude are fractions of this.
constexpr double kCprFractionScale = 131072.0;

// Number of longitude zones at a latitude (degrees, either hemisphere): 59 at the
// equator, down to 2 at 87 degrees and 1 above.
int cprNL(double latitude);

// a - floor(a / b) * b, a result with the sign of b; a itself when b is 0.
double cprMod(double a, double b);

// Global decoding of the stored even (lat0, lon0) and odd (lat1, lon1) frames;
// `odd` says which of them arrived last and gives the answer. Surface frames need
// the reference; the decoding fails without one, when the two frames lie in
// latitude bands of different zone counts, or for a latitude beyond a pole.
std::optional<CprPosition> cprGlobalPosition(int32_t lat0, int32_t lon0, int32_t lat1, int32_t lon1, bool odd,
                                             bool surface, const std::optional<CprPosition>& reference);

// Local decoding of one frame against a position within half a zone of it.
// The longitude comes back in [-180, 180).
CprPosition cprLocalPosition(int32_t lat, int32_t lon, bool odd, bool surface, const CprPosition& reference);

#include "core/Geodesy.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kEarthDiameter = 12745590.0;  // metres, twice the 6372795 m radius

}  // namespace

double greatCircleDistance(double lat1, double lon1, double lat2, double lon2) {
    const double phi1 = lat1 * kDegreesToRadians;
    const double lambda1 = lon1 * kDegreesToRadians;
    const double phi2 = lat2 * kDegreesToRadians;
    const double lambda2 = lon2 * kDegreesToRadians;
    const double sinHalfLon = std::sin((lambda2 - lambda1) * 0.5);
    const double sinHalfLat = std::sin((phi2 - phi1) * 0.5);
    double a = sinHalfLon * sinHalfLon * (std::cos(phi1) * std::cos(phi2)) + sinHalfLat * sinHalfLat;
    // Rounding can push a just past 1 for antipodal points; the root of 1 - a
    // would then be NaN.
    a = std::min(a, 1.0);
    return std::atan2(std::sqrt(a), std::sqrt(1.0 - a)) * kEarthDiameter;
}

double initialBearing(double lat1, double lon1, double lat2, double lon2) {
    const double phi1 = lat1 * kDegreesToRadians;
    const double phi2 = lat2 * kDegreesToRadians;
    const double deltaLambda = lon2 * kDegreesToRadians - lon1 * kDegreesToRadians;
    const double theta =
        std::atan2(std::sin(deltaLambda) * std::cos(phi2),
                   std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(deltaLambda));
    const double x = theta / kDegreesToRadians + 360.0;
    return x - std::trunc(x / 360.0) * 360.0;
}

double magneticDeclination(double lat, double lon) {
    // Truncated as doubles: a cast of an out-of-range double to int is undefined.
    const double row = std::trunc(lat) + 90.0;
    const double column = std::trunc(lon) + 180.0;
    if (!(row >= 0.0 && row < kDeclinationRows && column >= 0.0 && column < kDeclinationColumns))
        return 0.0;  // also for NaN, which fails every comparison
    return declinationGrid[static_cast<int>(row) * kDeclinationColumns + static_cast<int>(column)] / 10.0;
}

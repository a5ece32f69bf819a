#include "codec/Cpr.h"

#include <algorithm>
#include <cmath>

namespace {

// The latitudes, in degrees, below which there are 59, 58, ... 3 longitude zones:
// acos(sqrt((1 - cos(pi / 30)) / (1 - cos(2 pi / NL)))) for 15 zones per quarter.
constexpr double kZoneTransitions[] = {
    10.47047130, 14.82817437, 18.18626357, 21.02939493, 23.54504487, 25.82924707, 27.93898710, 29.91135686, 31.77209708,
    33.53993436, 35.22899598, 36.85025108, 38.41241892, 39.92256684, 41.38651832, 42.80914012, 44.19454951, 45.54626723,
    46.86733252, 48.16039128, 49.42776439, 50.67150166, 51.89342469, 53.09516153, 54.27817472, 55.44378444, 56.59318756,
    57.72747354, 58.84763776, 59.95459277, 61.04917774, 62.13216659, 63.20427479, 64.26616523, 65.31845310, 66.36171008,
    67.39646774, 68.42322022, 69.44242631, 70.45451075, 71.45986473, 72.45884545, 73.45177442, 74.43893416, 75.42056257,
    76.39684391, 77.36789461, 78.33374083, 79.29428225, 80.24923213, 81.19801349, 82.13956981, 83.07199445, 83.99173563,
    84.89166191, 85.75541621, 86.53536998,
};
// Two zones up to and including 87 degrees, one above.
constexpr double kLastTwoZoneLatitude = 87.0;

double zoneSpan(bool surface) {
    return surface ? 90.0 : 360.0;
}

// A non-negative remainder for the integer zone indexes.
int positiveModulo(int a, int b) {
    const int r = a % b;
    return r < 0 ? r + b : r;
}

// Angular distance between two longitudes in [0, 360).
double longitudeDistance(double a, double b) {
    const double d = cprMod(a - b + 360.0, 360.0);
    return d > 180.0 ? cprMod(b - a + 360.0, 360.0) : d;
}

}  // namespace

int cprNL(double latitude) {
    const double a = std::fabs(latitude);
    int nl = 59;
    for (double transition : kZoneTransitions) {
        if (a < transition) return nl;
        --nl;
    }
    return a <= kLastTwoZoneLatitude ? 2 : 1;
}

double cprMod(double a, double b) {
    if (b == 0.0) return a;
    return a - std::floor(a / b) * b;
}

std::optional<CprPosition> cprGlobalPosition(int32_t lat0, int32_t lon0, int32_t lat1, int32_t lon1, bool odd,
                                             bool surface, const std::optional<CprPosition>& reference) {
    const double span = zoneSpan(surface);
    const double dlat0 = span / 60.0;
    const double dlat1 = span / 59.0;

    const int j = int(std::floor((59.0 * lat0 - 60.0 * lat1) / kCprFractionScale + 0.5));
    double rlat0 = dlat0 * (positiveModulo(j, 60) + lat0 / kCprFractionScale);
    double rlat1 = dlat1 * (positiveModulo(j, 59) + lat1 / kCprFractionScale);
    if (rlat0 >= 270.0) rlat0 -= 360.0;
    if (rlat1 >= 270.0) rlat1 -= 360.0;
    double latitude = odd ? rlat1 : rlat0;

    if (surface) {
        // The frames give the latitude within 0 to 90 degrees; the southern
        // hemisphere is told by the reference.
        if (!reference) return std::nullopt;
        if (std::fabs(latitude - 90.0 - reference->latitude) < std::fabs(latitude - reference->latitude)) {
            rlat0 -= 90.0;
            rlat1 -= 90.0;
            latitude -= 90.0;
        }
    }
    // A latitude band beyond a pole comes only from frames that do not belong together.
    if (std::fabs(latitude) > 90.0) return std::nullopt;

    const int nl = cprNL(rlat0);
    if (nl != cprNL(rlat1)) return std::nullopt;

    const int f = odd ? 1 : 0;
    const int ni = std::max(nl - f, 1);
    const int m = int(std::floor(((nl - 1) * double(lon0) - nl * double(lon1)) / kCprFractionScale + 0.5));
    const double lonF = (odd ? lon1 : lon0) / kCprFractionScale;
    double longitude = (span / ni) * (positiveModulo(m, ni) + lonF);

    if (!surface) {
        longitude = cprMod(longitude + 180.0, 360.0) - 180.0;
        return CprPosition{latitude, longitude};
    }

    // A surface longitude is known within a quarter of the earth: take the one
    // of the four candidates that lies nearest the reference.
    longitude += std::floor(reference->longitude / 90.0) * 90.0;
    const double referenceLongitude = reference->longitude < 0 ? reference->longitude + 360.0 : reference->longitude;
    double best = 0;
    double bestDistance = 1e9;
    for (int k = 0; k < 4; ++k) {
        const double candidate = cprMod(longitude - 90.0 * k + 180.0, 360.0) - 180.0;
        const double distance = longitudeDistance(candidate < 0 ? candidate + 360.0 : candidate, referenceLongitude);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return CprPosition{latitude, best};
}

CprPosition cprLocalPosition(int32_t lat, int32_t lon, bool odd, bool surface, const CprPosition& reference) {
    const double span = zoneSpan(surface);
    const int f = odd ? 1 : 0;
    const double latF = lat / kCprFractionScale;
    const double lonF = lon / kCprFractionScale;

    const double dlat = span / (60.0 - f);
    const double latitude = dlat * (std::floor(reference.latitude / dlat) +
                                    std::floor(cprMod(reference.latitude, dlat) / dlat + 0.5 - latF) + latF);

    const double dlon = span / std::max(cprNL(latitude) - f, 1);
    const double longitude = dlon * (std::floor(reference.longitude / dlon) +
                                     std::floor(cprMod(reference.longitude, dlon) / dlon + 0.5 - lonF) + lonF);
    // Near the date line the zone next to the reference may lie past 180 degrees.
    return CprPosition{latitude, cprMod(longitude + 180.0, 360.0) - 180.0};
}

/*
 * Derives air data that messages do not carry: the true heading from declination, the temperature
 * from true airspeed and Mach, and the wind from the air and ground vectors. None of the functions
 * keeps state.
 */
#include "core/AirData.h"

#include "core/Geodesy.h"

#include <cmath>

namespace {

constexpr double kDegreesToRadians = kPi / 180;

}  // namespace

double trueHeading(double magneticHeading, double declination) {
    double heading = magneticHeading + declination;
    // One correction of 360 brings back inputs up to one turn out of range: a magnetic heading of
    // 350 with a declination of 15 gives 5.
    if (heading > 360) {
        heading -= 360;
    } else if (heading < 0) {
        heading += 360;
    }
    return heading;
}

std::optional<double> staticAirTemperature(double trueAirspeed, int machThousandths) {
    if (machThousandths == 0) {
        return std::nullopt;
    }
    // The ratio is the square root of the absolute temperature: 460 kt at Mach 0.780 gives 15.131,
    // which is 228.95 K or -44.2 °C. A Mach of 0 was refused above, before this division.
    const double ratio = trueAirspeed * 1000.0 / (machThousandths * 38.975);
    const double celsius = ratio * ratio - 273.15;
    if (!(celsius > -80 && celsius < -10)) {
        return std::nullopt;
    }
    return celsius;
}

Wind windFromVectors(double trueAirspeed, double heading, double groundSpeed, double track) {
    const double air = trueAirspeed;
    const double ground = groundSpeed;
    const double trackRadians = track * kDegreesToRadians;
    const double drift = (heading - track) * kDegreesToRadians;
    const double half = std::sin(drift / 2);
    Wind wind;
    // This is the law of cosines rewritten with the half-angle sine; with heading equal to track,
    // 450 kt of air and 400 kt of ground give 50 kt.
    wind.speed = std::sqrt(4 * air * ground * half * half + (air - ground) * (air - ground));
    // Relative to the track first, then to north.
    double direction = std::atan2(air * std::sin(drift), air * std::cos(drift) - ground) + trackRadians;
    if (direction < 0) {
        direction += 2 * kPi;
    } else if (direction > 2 * kPi) {
        direction -= 2 * kPi;
    }
    wind.direction = direction / kDegreesToRadians;
    return wind;
}

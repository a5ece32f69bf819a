#pragma once

#include <optional>

// The air data that an aircraft does not send but that follows from what it
// does: true heading, outside air temperature and wind. Pure functions, safe
// from any thread. Angles are in degrees, speeds in knots.

// The heading against true north: the magnetic heading plus the declination
// (positive east), brought back into [0, 360].
double trueHeading(double magneticHeading, double declination);

// The static air temperature in °C from the true airspeed and the Mach number
// (in thousandths): the speed of sound is 38.975 kt times the square root of
// the absolute temperature. None outside (-80, -10) °C, where the two figures
// cannot belong together at cruise.
std::optional<double> staticAirTemperature(double trueAirspeed, int machThousandths);

// The wind as the air vector (true airspeed along the heading) minus the
// ground vector (ground speed along the track).
struct Wind {
    double speed;      // knots
    double direction;  // degrees in [0, 360], the direction it blows from
};
Wind windFromVectors(double trueAirspeed, double heading, double groundSpeed, double track);

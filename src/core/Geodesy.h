#pragma once

#include <cstdint>

// Distances, bearings and magnetic declination for every part that handles
// positions. Pure functions, safe from any thread. Angles are in degrees.

constexpr double kPi = 3.14159265358979323846;

// Haversine distance in metres on a sphere of radius 6372795 m.
double greatCircleDistance(double lat1, double lon1, double lat2, double lon2);

// Bearing in [0, 360), clockwise from true north, with which the great circle
// leaves point 1 towards point 2; 0 for equal points.
double initialBearing(double lat1, double lon1, double lat2, double lon2);

// Declination at the whole degree the position truncates to, positive east;
// 0 outside the world and for a position that is not a number.
double magneticDeclination(double lat, double lon);

// Rows are latitudes -90..90, columns longitudes -180..180 (both ends of the
// same meridian hold the same values); tenths of a degree, positive east.
constexpr int kDeclinationRows = 181;
constexpr int kDeclinationColumns = 361;
extern const int32_t declinationGrid[kDeclinationRows * kDeclinationColumns];

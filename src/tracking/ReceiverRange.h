#pragma once

#include "codec/ReceiverLocation.h"
#include "core/Geodesy.h"

// A great-circle distance in the unit that the statistics and the table show.
inline float distanceInUnit(float metres, bool metric) {
    return metric ? metres / 1000 : metres * 0.0005399568f;
}

// Where a position lies seen from the receiver.
struct ReceiverRange {
    float distance;  // kilometres when metric, else nautical miles
    float bearing;   // degrees in [0, 360), clockwise from true north
};

inline ReceiverRange receiverRange(const ReceiverLocation::Position& receiver, double lat, double lon, bool metric) {
    const float metres = float(greatCircleDistance(receiver.latitude, receiver.longitude, lat, lon));
    return {distanceInUnit(metres, metric), float(initialBearing(receiver.latitude, receiver.longitude, lat, lon))};
}

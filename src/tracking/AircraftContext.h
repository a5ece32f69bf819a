#pragma once

#include "tracking/AircraftTableSettings.h"

class AirInfoQueue;

// What every aircraft of the table reads: the table's settings and the
// recording worker's queue, which may be absent.
struct AircraftContext {
    AircraftTableSettings settings;
    AirInfoQueue* recording = nullptr;
};

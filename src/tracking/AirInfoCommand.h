#pragma once

#include "tracking/FlightRecord.h"

#include <cstdint>
#include <list>
#include <string>

// One job for the recording worker. Its kind follows from its content: a
// flight list closes flights, else a callsign asks for a route, else the
// address asks for the aircraft.
struct AirInfoCommand {
    std::string callsign;
    uint32_t address = 0;
    std::list<FlightRecord> flights;
};

#pragma once

#include <cstdint>
#include <string>

// What the FATSV table keeps of one aircraft: the last value of each field it
// writes, and what the last line carried.
struct FatsvRecord {
    // Which fields are known; a field once known stays known.
    enum Flag : uint32_t {
        HasCallsign = 0x01,
        HasSquawk = 0x02,
        HasAltitude = 0x04,
        HasSpeed = 0x08,
        HasHeading = 0x10,
        HasAirGround = 0x20,
        HasPosition = 0x40,
    };

    bool has(Flag flag) const { return (flags & flag) != 0; }

    uint32_t address = 0;
    std::string callsign;
    int32_t squawk = 0;    // octal digits held as hexadecimal nibbles
    int32_t altitude = 0;  // feet
    double speed = 0;      // knots over ground
    double heading = 0;    // track, degrees
    double latitude = 0;
    double longitude = 0;
    uint8_t airGround = 0;  // non-zero: on the ground
    uint32_t flags = 0;
    int32_t lastEmittedAltitude = 0;
    double lastEmittedHeading = 0;
    uint32_t lastUpdate = 0;  // receive time of the last message merged, Unix seconds
    uint32_t lastEmit = 0;    // when the last line was written; at first the first message's time
};

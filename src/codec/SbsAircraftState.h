#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

class LineText;
class ModesData;

// Everything the recent multilateration results told about one aircraft, so
// that each "MLAT" line carries all of it and not only what its own frame held.
class SbsAircraftState {
public:
    explicit SbsAircraftState(uint32_t address = 0) : address(address) {}

    // Copies the values present in the record; the others keep what earlier
    // results gave.
    void merge(const boost::shared_ptr<ModesData>& data);
    void merge(const ModesData& data);

    // Appends the "MLAT" line, CR LF included. `date` is the date and time
    // fields of the moment of writing, joined by ','.
    void writeMlatLine(std::string& out, const std::string& date) const;
    void writeMlatLine(LineText& out, const std::string& date) const;

    uint32_t address;
    std::string callsign;
    bool callsignValid = false;
    int32_t altitude = 0;
    bool altitudeValid = false;
    double groundSpeed = 0;
    bool groundSpeedValid = false;
    double track = 0;
    bool trackValid = false;
    double latitude = 0;
    bool latitudeValid = false;
    double longitude = 0;
    bool longitudeValid = false;
    int32_t verticalRate = 0;
    bool verticalRateValid = false;
    uint32_t squawk = 0;
    bool squawkValid = false;
    bool alert = false;
    bool alertValid = false;
    bool emergency = false;
    bool emergencyValid = false;
    bool spi = false;
    bool spiValid = false;
    bool onGround = false;
    bool onGroundValid = false;
    int32_t lastMerge = 0;  // receive time of the last result, Unix seconds
};

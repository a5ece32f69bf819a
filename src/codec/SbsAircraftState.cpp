#include "codec/SbsAircraftState.h"

#include "codec/ModesData.h"

#include <cstdio>

namespace {

void appendFormatted(std::string& out, const char* format, double value) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, format, value);
    out.append(text, n > 0 ? size_t(n) : 0);
}

void appendFlag(std::string& out, bool valid, bool flag) {
    if (valid) out += flag ? "-1" : "0";
}

}  // namespace

void SbsAircraftState::merge(const boost::shared_ptr<ModesData>& data) {
    const ModesData& d = *data;
    address = d.address;
    lastMerge = d.receiveTime;
    if (d.has(FieldCallsign)) callsign = d.callsign, callsignValid = true;
    if (d.has(FieldAltitude)) altitude = d.altitude, altitudeValid = true;
    if (d.has(FieldGs)) groundSpeed = d.gs, groundSpeedValid = true;
    if (d.has(FieldTt)) track = d.tt, trackValid = true;
    if (d.has(FieldLat)) latitude = d.lat, latitudeValid = true;
    if (d.has(FieldLon)) longitude = d.lon, longitudeValid = true;
    if (d.has(FieldVr)) verticalRate = d.vr, verticalRateValid = true;
    if (d.has(FieldSquawk)) squawk = uint32_t(d.squawk), squawkValid = true;
    if (d.has(FieldAlrt)) alert = d.alrt, alertValid = true;
    if (d.has(FieldPa)) emergency = d.pa, emergencyValid = true;
    if (d.has(FieldSpi)) spi = d.spi, spiValid = true;
    if (d.has(FieldGr)) onGround = d.gr, onGroundValid = true;
}

void SbsAircraftState::writeMlatLine(std::string& out, const std::string& date) const {
    char head[32];
    std::snprintf(head, sizeof head, "MLAT,3,1,1,%06X,1,", address & 0xFFFFFF);
    out += head;
    out += date;
    out += ',';
    out += date;
    out += ',';
    if (callsignValid) out += callsign;
    out += ',';
    if (altitudeValid) out += std::to_string(altitude);
    out += ',';
    if (groundSpeedValid) appendFormatted(out, "%.0f", groundSpeed);
    out += ',';
    if (trackValid) appendFormatted(out, "%.0f", track);
    out += ',';
    if (latitudeValid) appendFormatted(out, "%.4f", latitude);
    out += ',';
    if (longitudeValid) appendFormatted(out, "%.4f", longitude);
    out += ',';
    if (verticalRateValid) out += std::to_string(verticalRate);
    out += ',';
    if (squawkValid) {
        char text[16];
        std::snprintf(text, sizeof text, "%04X", squawk);
        out += text;
    }
    out += ',';
    appendFlag(out, alertValid, alert);
    out += ',';
    appendFlag(out, emergencyValid, emergency);
    out += ',';
    appendFlag(out, spiValid, spi);
    out += ',';
    appendFlag(out, onGroundValid, onGround);
    // Three more empty fields than an "MSG" line.
    out += ",,,\r\n";
}

#include "codec/SbsAircraftState.h"

#include "codec/LineText.h"
#include "codec/ModesData.h"

#include <cstdio>

namespace {

void appendFormatted(LineText& out, const char* format, double value) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, format, value);
    out.append(text, n > 0 ? size_t(n) : 0);
}

void appendFlag(LineText& out, bool valid, bool flag) {
    if (valid) out.append(flag ? "-1" : "0", flag ? 2 : 1);
}

}  // namespace

void SbsAircraftState::merge(const boost::shared_ptr<ModesData>& data) {
    merge(*data);
}

void SbsAircraftState::merge(const ModesData& d) {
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

void SbsAircraftState::writeMlatLine(LineText& out, const std::string& date) const {
    char head[32];
    const int n = std::snprintf(head, sizeof head, "MLAT,3,1,1,%06X,1,", address & 0xFFFFFF);
    out.append(head, n > 0 ? size_t(n) : 0);
    out.append(date);
    out.push_back(',');
    out.append(date);
    out.push_back(',');
    if (callsignValid) out.append(callsign);
    out.push_back(',');
    if (altitudeValid) out.append(std::to_string(altitude));
    out.push_back(',');
    if (groundSpeedValid) appendFormatted(out, "%.0f", groundSpeed);
    out.push_back(',');
    if (trackValid) appendFormatted(out, "%.0f", track);
    out.push_back(',');
    if (latitudeValid) appendFormatted(out, "%.4f", latitude);
    out.push_back(',');
    if (longitudeValid) appendFormatted(out, "%.4f", longitude);
    out.push_back(',');
    if (verticalRateValid) out.append(std::to_string(verticalRate));
    out.push_back(',');
    if (squawkValid) {
        char text[16];
        const int n = std::snprintf(text, sizeof text, "%04X", squawk);
        out.append(text, n > 0 ? size_t(n) : 0);
    }
    out.push_back(',');
    appendFlag(out, alertValid, alert);
    out.push_back(',');
    appendFlag(out, emergencyValid, emergency);
    out.push_back(',');
    appendFlag(out, spiValid, spi);
    out.push_back(',');
    appendFlag(out, onGroundValid, onGround);
    // Three more empty fields than an "MSG" line.
    out.append(",,,\r\n", 5);
}

void SbsAircraftState::writeMlatLine(std::string& out, const std::string& date) const {
    LineText line;
    writeMlatLine(line, date);
    line.appendTo(out);
}

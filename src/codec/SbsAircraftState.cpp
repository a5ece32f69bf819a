/*
 * Keeps, for one aircraft, the latest value of each SBS field seen in multilateration results, and
 * writes them as one "MLAT" line. merge overwrites only the fields a record carries and never
 * clears a valid flag, so each line repeats values from earlier records. writeMlatLine leaves a
 * field empty while it has never been set.
 */
#include "codec/SbsAircraftState.h"

#include "codec/LineText.h"
#include "codec/ModesData.h"
#include "core/NumberText.h"

namespace {

// A set flag is written as "-1", a clear one as "0", and an unset one as nothing.
void appendFlag(LineText& out, bool valid, bool flag) {
    if (valid) out.append(flag ? "-1" : "0", flag ? 2 : 1);
}

}  // namespace

void SbsAircraftState::merge(const boost::shared_ptr<ModesData>& data) {
    merge(*data);
}

void SbsAircraftState::merge(const ModesData& d) {
    // The address and the receive time are replaced on every merge, even when the record carries
    // no other field.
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
    out.append("MLAT,3,1,1,");
    // The low 24 bits as 6 hex digits: for example, 0x4CA123 gives "4CA123".
    appendHex(out, address & 0xFFFFFF, 6);
    out.append(",1,");
    // The same date and time text fills both pairs of date and time fields.
    out.append(date);
    out.push_back(',');
    out.append(date);
    out.push_back(',');
    if (callsignValid) out.append(callsign);
    out.push_back(',');
    if (altitudeValid) appendInteger(out, altitude);
    out.push_back(',');
    if (groundSpeedValid) appendFixed(out, groundSpeed, 0);
    out.push_back(',');
    if (trackValid) appendFixed(out, track, 0);
    out.push_back(',');
    if (latitudeValid) appendFixed(out, latitude, 4);
    out.push_back(',');
    if (longitudeValid) appendFixed(out, longitude, 4);
    out.push_back(',');
    if (verticalRateValid) appendInteger(out, verticalRate);
    out.push_back(',');
    // Written as 4 hex digits, so a squawk of 0x7700 prints "7700".
    if (squawkValid) appendHex(out, squawk, 4);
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
    // Built in a LineText, then appended to the string.
    writeMlatLine(line, date);
    line.appendTo(out);
}

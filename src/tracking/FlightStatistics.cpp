/*
 * Accumulates one flight's summary from each decoded message. It keeps the first and last values
 * of each field a message carries, sticky alert flags, and counters by downlink format and ADS-B
 * type code. clear starts a new flight. closeRecord returns a copy of the summary with the flight
 * id, address and start time stamped in, and leaves the live record unchanged.
 */
#include "tracking/FlightStatistics.h"

#include "codec/ModesData.h"

namespace {

// The first value a field gets stays; last always follows the newest message that carries the
// field.
template <typename T>
void firstAndLast(KnownValue<T>& first, KnownValue<T>& last, T value) {
    last.set(value);
    if (!first.known) first.set(value);
}

// Alert, emergency and SPI: once true, true for the rest of the flight.
void latch(KnownValue<uint8_t>& flag, bool value) {
    // An unknown flag takes the first value even if it is 0, and a later true sets it to 1 for
    // good. For example, 1 then 0 leaves it 1.
    if (!flag.known || value) flag.set(value ? 1 : 0);
}

}  // namespace

void FlightStatistics::update(const ModesData& data) {
    FlightRecord& r = record;
    r.endTime = uint32_t(data.receiveTime);
    // A blank identification says nothing new: it never replaces a callsign heard.
    if (data.has(FieldCallsign) && (!data.callsign.empty() || !r.callsign.known)) r.callsign.set(data.callsign);
    if (data.has(FieldSquawk)) firstAndLast(r.firstSquawk, r.lastSquawk, uint32_t(data.squawk));
    if (data.has(FieldGr)) firstAndLast(r.firstIsOnGround, r.lastIsOnGround, uint8_t(data.gr ? 1 : 0));
    if (data.has(FieldVr)) firstAndLast(r.firstVerticalRate, r.lastVerticalRate, data.vr);
    if (data.has(FieldLat)) firstAndLast(r.firstLat, r.lastLat, float(data.lat));
    if (data.has(FieldLon)) firstAndLast(r.firstLon, r.lastLon, float(data.lon));
    if (data.has(FieldGs)) firstAndLast(r.firstGroundSpeed, r.lastGroundSpeed, float(data.gs));
    if (data.has(FieldAltitude)) firstAndLast(r.firstAltitude, r.lastAltitude, data.altitude);
    if (data.has(FieldTt)) firstAndLast(r.firstTrack, r.lastTrack, float(data.tt));
    if (data.has(FieldAlrt)) latch(r.hadAlert, data.alrt);
    if (data.has(FieldPa)) latch(r.hadEmergency, data.pa);
    if (data.has(FieldSpi)) latch(r.hadSpi, data.spi);

    const int df = data.df;
    const int tc = data.typeCode;
    // Formats 17 to 19 count only as ADS-B, never as Mode S, because of the return below. A type
    // code outside the ranges tested is counted only in numAdsbMsgRec.
    if (df >= 17 && df <= 19) {
        ++r.numAdsbMsgRec;
        if (tc >= 1 && tc <= 4) {
            ++r.numIdMsgRec;
        } else if (tc == 19) {
            ++r.numAirVelMsgRec;
        } else if (tc >= 5 && tc <= 22) {
            ++r.numPosMsgRec;
            if (tc <= 8) {
                ++r.numSurPosMsgRec;
            } else {
                ++r.numAirPosMsgRec;
            }
        }
        return;
    }
    ++r.numModeSMsgRec;
    if (df == 0 || df == 16) {
        ++r.numAirToAirMsgRec;
    } else if (df == 4 || df == 20) {
        ++r.numSurAltMsgRec;
    } else if (df == 5 || df == 21) {
        ++r.numSurIdMsgRec;
    } else if (df == 11) {
        ++r.numAirCallRepMsgRec;
    }
}

void FlightStatistics::clear() {
    record = FlightRecord();
    flightId = 0;
    flightOpen = false;
}

FlightRecord FlightStatistics::closeRecord(uint32_t address, uint32_t startTime) const {
    FlightRecord copy = record;
    copy.flightId = flightId;
    copy.address = address;
    copy.startTime = startTime;
    return copy;
}

#pragma once

#include <cstdint>
#include <string>

// A value of a flight summary that may be unknown.
template <typename T>
struct KnownValue {
    void set(T v) {
        value = v;
        known = true;
    }
    T value = T();
    bool known = false;
};

// The summary of one flight, filled while the flight lasts and written into
// its Flights row when it ends. Copied by value into close commands.
struct FlightRecord {
    // The Flights row; 0 while the recording worker has not handed it to the
    // aircraft, which then finds it by the address and the first-heard time.
    int64_t flightId = 0;
    uint32_t address = 0;
    // Unix seconds of the flight's first message, stamped at the close: its
    // row's StartTime.
    uint32_t startTime = 0;
    uint32_t numPosMsgRec = 0;
    uint32_t numAdsbMsgRec = 0;
    uint32_t numModeSMsgRec = 0;
    uint32_t numIdMsgRec = 0;
    uint32_t numSurPosMsgRec = 0;
    uint32_t numAirPosMsgRec = 0;
    uint32_t numAirVelMsgRec = 0;
    uint32_t numSurAltMsgRec = 0;
    uint32_t numSurIdMsgRec = 0;
    uint32_t numAirToAirMsgRec = 0;
    uint32_t numAirCallRepMsgRec = 0;
    KnownValue<uint8_t> firstIsOnGround, lastIsOnGround;
    KnownValue<float> firstLat, firstLon, lastLat, lastLon;
    KnownValue<float> firstGroundSpeed, lastGroundSpeed;
    KnownValue<int32_t> firstAltitude, lastAltitude;
    KnownValue<int32_t> firstVerticalRate, lastVerticalRate;
    KnownValue<float> firstTrack, lastTrack;
    KnownValue<uint32_t> firstSquawk, lastSquawk;
    KnownValue<uint8_t> hadAlert, hadEmergency, hadSpi;
    uint32_t endTime = 0;
    KnownValue<std::string> callsign;
};

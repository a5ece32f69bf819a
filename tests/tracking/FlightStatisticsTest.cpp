/*
 * Tests how FlightStatistics folds decoded messages into a flight record: which callsign it keeps,
 * which message counters each downlink format and type code raises, and how the alert, emergency
 * and SPI flags latch. The counter cases run through a real BaseStationDb. Each case gets its own
 * aircraft and open flight, all closed records are written in one closeFlight batch, and the rows
 * are read back with SQL, so the expected strings are exactly what the Flights table holds.
 */
#include "tracking/FlightStatistics.h"

#include "codec/ModesData.h"
#include "tracking/BaseStationDb.h"
#include "tracking/TrackingDbSupport.h"

#include <gtest/gtest.h>

#include <iterator>
#include <list>
#include <string>
#include <vector>

namespace {

// A DF17 message of type code 4 carrying only a callsign; set marks the callsign field as present.
ModesData identification(const std::string& callsign) {
    ModesData data;
    data.df = 17;
    data.typeCode = 4;
    data.receiveTime = 1700000000;
    data.callsign = callsign;
    data.set(FieldCallsign);
    return data;
}

TEST(FlightStatisticsTest, ABlankIdentificationKeepsTheFlightsCallsign) {
    struct Case {
        const char* what;
        std::vector<std::string> heard;
        const char* recorded;
        bool known;
    };
    // An empty callsign after a real one leaves the real one in place; a different one replaces
    // it; with only blanks heard, the empty text is stored and marked known.
    const Case cases[] = {
        {"a callsign, then all blanks", {"ORV0001", ""}, "ORV0001", true},
        {"a changed callsign", {"ORV0001", "ORV0002"}, "ORV0002", true},
        {"only blanks, kept as heard", {""}, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FlightStatistics flight;
        for (const auto& callsign : c.heard) flight.update(identification(callsign));
        EXPECT_EQ(flight.record.callsign.value, c.recorded);
        EXPECT_EQ(flight.record.callsign.known, c.known);
    }
}

// One message of the flight: its downlink format and type code, and the
// alert, emergency and SPI bits when it carries them (-1: absent).
struct Heard {
    int df;
    int typeCode = 0;
    int alert = -1;
    int emergency = -1;
    int spi = -1;
};

// A negative flag leaves the field unmarked, so the message does not carry it; 0 or 1 sets both
// the member and the field bit.
ModesData heard(const Heard& h) {
    ModesData data;
    data.df = h.df;
    data.typeCode = h.typeCode;
    data.receiveTime = 1700000000;
    const auto flag = [&](int value, int field, bool& member) {
        if (value < 0) return;
        member = value != 0;
        data.set(field);
    };
    flag(h.alert, FieldAlrt, data.alrt);
    flag(h.emergency, FieldPa, data.pa);
    flag(h.spi, FieldSpi, data.spi);
    return data;
}

// The message counters and the alert, emergency and SPI flags of a flight, as
// its Flights row holds them once the flight is closed.
TEST(FlightStatisticsTest, EveryMessageCountsWhereTheFlightsRowShowsIt) {
    struct Case {
        const char* what;
        std::vector<Heard> heard;
        // Pos|ADSB|ModeS|ID|SurPos|AirPos|AirVel|SurAlt|SurID|AirToAir|AllCall|Alert|Emergency|Spi
        const char* row;
    };
    // Type codes 5 to 8, 9 to 18 and 20 to 22 add to Pos and to their surface or airborne counter,
    // while 19 adds only to AirVel. DF17, 18 and 19 add to ADSB, and the other formats add to
    // ModeS. A flag once heard true stays true even when later heard false.
    const Case cases[] = {
        {"identification, type codes 1 to 4", {{17, 1}, {17, 4}}, "0|2|0|2|0|0|0|0|0|0|0|0|0|0"},
        {"surface positions, 5 to 8", {{17, 5}, {17, 8}}, "2|2|0|0|2|0|0|0|0|0|0|0|0|0"},
        {"airborne positions, 9 to 18", {{17, 9}, {17, 18}}, "2|2|0|0|0|2|0|0|0|0|0|0|0|0"},
        {"velocity, 19, is no position", {{17, 19}}, "0|1|0|0|0|0|1|0|0|0|0|0|0|0"},
        {"airborne positions, 20 to 22", {{17, 20}, {17, 22}}, "2|2|0|0|0|2|0|0|0|0|0|0|0|0"},
        {"other type codes count as ADS-B only",
         {{17, 0}, {17, 23}, {17, 28}, {17, 29}, {17, 31}},
         "0|5|0|0|0|0|0|0|0|0|0|0|0|0"},
        {"DF18 and DF19 are ADS-B too", {{18, 11}, {19, 19}}, "1|2|0|0|0|1|1|0|0|0|0|0|0|0"},
        {"air-to-air, DF0 and DF16", {{0}, {16}}, "0|0|2|0|0|0|0|0|0|2|0|0|0|0"},
        {"surveillance altitude, DF4 and DF20", {{4}, {20}}, "0|0|2|0|0|0|0|2|0|0|0|0|0|0"},
        {"surveillance identity, DF5 and DF21", {{5}, {21}}, "0|0|2|0|0|0|0|0|2|0|0|0|0|0"},
        {"all-call, DF11", {{11}}, "0|0|1|0|0|0|0|0|0|0|1|0|0|0"},
        {"other formats count as Mode S only", {{24}}, "0|0|1|0|0|0|0|0|0|0|0|0|0|0"},
        {"flags once true stay true", {{4, 0, 1, 1, 1}, {4, 0, 0, 0, 0}}, "0|0|2|0|0|0|0|2|0|0|0|1|1|1"},
        {"flags heard false, or never", {{5, 0, 0, -1, 0}, {5}}, "0|0|2|0|0|0|0|0|2|0|0|0|0|0"},
        {"a flag heard true later", {{20, 0, -1, -1, 0}, {20, 0, -1, -1, 1}}, "0|0|2|0|0|0|0|2|0|0|0|0|0|1"},
    };

    TempDir dir;
    const std::string path = dir.file("basestation.sqb");
    makeBaseStationDb(path);
    BaseStationDb db(path, false, nullptr);
    db.open();
    std::list<FlightRecord> flights;
    std::vector<int64_t> ids;
    for (const auto& c : cases) {
        FlightStatistics flight;
        for (const Heard& h : c.heard) flight.update(heard(h));
        int64_t aircraftId = 0;
        // A distinct address per case, 0x4CA000 plus the case index, so each flight belongs to its
        // own aircraft row.
        db.getAircraft(0x4CA000 + uint32_t(ids.size()), aircraftId);
        flight.flightId = db.openFlight(aircraftId, 1600000000);
        ids.push_back(flight.flightId);
        // The closed records are only collected here and are all written together by the single
        // closeFlight call below.
        flights.push_back(flight.closeRecord(0, 1600000000));
    }
    ASSERT_TRUE(db.closeFlight(flights));
    db.close();

    SqliteFixture file(path);
    // ids holds each case's flight id in case order, which is the key used to read that case's row
    // back.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        // The columns follow the order of the Case comment, so each row compares as one whole
        // string.
        EXPECT_EQ(file.value("SELECT NumPosMsgRec,NumADSBMsgRec,NumModeSMsgRec,NumIDMsgRec,NumSurPosMsgRec,"
                             "NumAirPosMsgRec,NumAirVelMsgRec,NumSurAltMsgRec,NumSurIDMsgRec,NumAirToAirMsgRec,"
                             "NumAirCallRepMsgRec,HadAlert,HadEmergency,HadSpi FROM Flights WHERE FlightID=" +
                             std::to_string(ids[i])),
                  cases[i].row);
    }
}

}  // namespace

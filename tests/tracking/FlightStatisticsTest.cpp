#include "tracking/FlightStatistics.h"

#include "codec/ModesData.h"

#include <gtest/gtest.h>

namespace {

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

}  // namespace

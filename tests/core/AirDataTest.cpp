/*
 * Checks the air-data helpers: a magnetic heading turned true and kept between 0 and 360, the
 * static air temperature from airspeed and Mach with implausible pairs refused, and the wind
 * worked out from the air and ground vectors.
 */
#include "core/AirData.h"

#include <gtest/gtest.h>

namespace {

TEST(AirData, TrueHeadingStaysWithinACircle) {
    struct Case {
        double magnetic, declination, expected;
    };
    const Case cases[] = {
        {100, 5, 105}, {350, 15, 5}, {10, -15, 355}, {355, 5, 360}, {0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.magnetic) + " " + std::to_string(c.declination));
        // 355 plus 5 gives 360, not 0, and 350 plus 15 wraps to 5.
        EXPECT_DOUBLE_EQ(trueHeading(c.magnetic, c.declination), c.expected);
    }
}

TEST(AirData, TemperatureOnlyWhereAirspeedAndMachAgree) {
    // 450 kt at Mach 0.780: -54.04 °C, a cruise figure.
    const auto cruise = staticAirTemperature(450, 780);
    ASSERT_TRUE(cruise);
    EXPECT_NEAR(*cruise, -54.04, 0.01);
    EXPECT_FALSE(staticAirTemperature(450, 0));    // no Mach yet
    EXPECT_FALSE(staticAirTemperature(500, 500));  // far too warm: the figures belong to different moments
    EXPECT_FALSE(staticAirTemperature(200, 780));  // far too cold
}

// The direction is the one the wind comes from: a head wind on heading 90 gives 90, and a tail
// wind on heading 0 gives 180.
TEST(AirData, WindIsTheAirVectorLessTheGroundVector) {
    struct Case {
        const char* what;
        double tas, heading, gs, track, speed, direction;
    };
    const Case cases[] = {
        {"head wind", 400, 90, 350, 90, 50, 90},
        {"tail wind", 300, 0, 350, 0, 50, 180},
        {"from the west, drifting right", 400, 0, 400, 10, 69.73, 275},
        {"calm", 400, 45, 400, 45, 0, 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Wind wind = windFromVectors(c.tas, c.heading, c.gs, c.track);
        EXPECT_NEAR(wind.speed, c.speed, 0.01);
        EXPECT_NEAR(wind.direction, c.direction, 0.01);
        // Every case must give a direction between 0 and 360 inclusive, calm included.
        EXPECT_GE(wind.direction, 0);
        EXPECT_LE(wind.direction, 360);
    }
}

}  // namespace

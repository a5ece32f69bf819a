/*
 * Tests how StatsAircraft turns decoded frames into items. Headings are turned from magnetic to
 * true using the declination at the aircraft's position. Filters refuse sudden heading and
 * airspeed jumps. Temperature and wind are derived from airspeed, Mach, heading and ground
 * vectors. The fixture builds the aircraft from the first frame and updates it with each later
 * one, each at a new epoch.
 */
#include "tracking/StatsAircraft.h"

#include "core/Geodesy.h"
#include "tracking/AircraftContext.h"
#include "tracking/AircraftTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr uint32_t kAddress = 0x4CA123;
constexpr uint32_t kStart = 1700000000;

class StatsAircraftTest : public ::testing::Test {
protected:
    void feed(const TestFrame& frame) {
        // Each call raises epoch by one, so no two frames share an epoch. After aircraft.reset()
        // the next frame builds a new aircraft.
        ++epoch;
        if (aircraft) {
            aircraft->update(frame.message, frame.data, epoch);
        } else {
            aircraft = std::make_unique<StatsAircraft>(frame.message, frame.data, epoch, context);
        }
    }

    // A missing item fails the test but returns a shared default item, so the checks that follow
    // read zeros instead of following a null pointer.
    const Item& item(int id) {
        const Item* found = aircraft->items().find(id);
        EXPECT_NE(found, nullptr) << itemKey(id);
        static const Item none;
        return found ? *found : none;
    }

    AircraftContext context;
    std::unique_ptr<StatsAircraft> aircraft;
    uint64_t epoch = 0;
};

// A whole-degree position whose declination is `tenths`.
bool findDeclination(int tenths, double& lat, double& lon) {
    // Scans from row 90, latitude 0, northwards and returns the first cell holding the wanted
    // value; its row minus 90 and column minus 180 give latitude and longitude.
    for (int row = 90; row < kDeclinationRows; ++row) {
        for (int column = 0; column < kDeclinationColumns; ++column) {
            if (declinationGrid[row * kDeclinationColumns + column] == tenths) {
                lat = row - 90;
                lon = column - 180;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

TEST_F(StatsAircraftTest, HeadingTurnsTrueAcrossNorth) {
    struct Case {
        double heading;
        int declinationTenths;
        float expected;
    };
    // 355 plus a declination of 10.0 degrees is 365, which wraps to 5; 2 minus 5.0 is -3, which
    // wraps to 357.
    const Case cases[] = {{355, 100, 5}, {2, -50, 357}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        double lat = 0, lon = 0;
        ASSERT_TRUE(findDeclination(c.declinationTenths, lat, lon));
        aircraft.reset();
        // The position frame comes first, so the declination is known when the heading arrives.
        feed(TestFrame(kAddress, kStart).position(lat, lon));
        feed(TestFrame(kAddress, kStart + 1, 20).heading(c.heading));
        EXPECT_FLOAT_EQ(item(ItemHdg).timed.value.real, c.expected);
    }
}

TEST_F(StatsAircraftTest, HeadingReferenceDecidesOnTheDeclination) {
    double lat = 0, lon = 0;
    ASSERT_TRUE(findDeclination(100, lat, lon));
    // With this reference report in place, the heading below is taken as true and is not turned.
    feed(TestFrame(kAddress, kStart).position(lat, lon).headingReference(false));
    feed(TestFrame(kAddress, kStart + 1, 20).position(lat, lon).heading(100));
    EXPECT_FLOAT_EQ(item(ItemHdg).timed.value.real, 100);  // already true

    // The reference report went old: taken as magnetic.
    feed(TestFrame(kAddress, kStart + 40, 20).position(lat, lon).heading(100));
    EXPECT_FLOAT_EQ(item(ItemHdg).timed.value.real, 110);
}

TEST_F(StatsAircraftTest, HeadingFilterDoesNotFreezeFlyingNorth) {
    uint32_t t = kStart;
    // Ten headings alternate on either side of north. Averaged as plain numbers they would settle
    // near 180, and 0.5 would be refused.
    for (int i = 0; i < 10; ++i) feed(TestFrame(kAddress, t++, 20).heading(i % 2 ? 359 : 1));
    feed(TestFrame(kAddress, t++, 20).heading(0.5));
    EXPECT_FLOAT_EQ(item(ItemHdg).timed.value.real, 0.5f);
    feed(TestFrame(kAddress, t++, 20).heading(90));  // a jump is refused
    EXPECT_FLOAT_EQ(item(ItemHdg).timed.value.real, 0.5f);
}

TEST_F(StatsAircraftTest, AirspeedJumpsLeaveTheItem) {
    uint32_t t = kStart;
    // Ten steady frames at 250 kt give the filter a history; the jump to 300 is refused, and the
    // small step to 255 is accepted.
    for (int i = 0; i < 10; ++i) feed(TestFrame(kAddress, t++, 20).trueAirspeed(250));
    feed(TestFrame(kAddress, t++, 20).trueAirspeed(300));
    EXPECT_EQ(item(ItemTas).timed.value.integer, 250);
    feed(TestFrame(kAddress, t++, 20).trueAirspeed(255));
    EXPECT_EQ(item(ItemTas).timed.value.integer, 255);
}

TEST_F(StatsAircraftTest, TemperatureAndWindFromAirAndGroundVectors) {
    // 450 kt at Mach 0.780: the speed of sound is 576.9 kt, 219.1 K.
    feed(TestFrame(kAddress, kStart, 20).trueAirspeed(450).mach(780));
    EXPECT_NEAR(item(ItemTemp).timed.value.real, -54.0393, 1e-4);

    // Heading 75 at 400 kt through the air, track 90 at 380 kt over ground:
    // 103.7 kt of wind from 3.5 degrees.
    aircraft.reset();
    feed(TestFrame(kAddress, kStart, 20).heading(75).trueAirspeed(400));
    feed(TestFrame(kAddress, kStart + 1).track(90).speed(380));
    // The derived 103.7 kt from 3.5 degrees is stored as the integers 103 and 3, with the
    // fractions dropped.
    EXPECT_EQ(item(ItemWs).timed.value.integer, 103);
    EXPECT_EQ(item(ItemWd).timed.value.integer, 3);

    // Reported wind is kept as reported.
    TestFrame reported(kAddress, kStart + 2, 20);
    reported.data.wdir = 270;
    reported.data.wspd = 20;
    reported.data.set(FieldWdir);
    reported.data.set(FieldWspd);
    // A reported direction and speed replace the derived wind unchanged.
    feed(reported);
    EXPECT_EQ(item(ItemWd).timed.value.integer, 270);
    EXPECT_EQ(item(ItemWs).timed.value.integer, 20);
}

/*
 * Tests the CPR position code. It covers the longitude zone count against latitude, the modulo
 * helper, global decoding of even/odd pairs in the air and on the surface, and local decoding near
 * a reference. It also covers the decoder's per-aircraft position state: pairing frames,
 * confirming with a third frame, rejecting jumps and repeats, and purging silent aircraft.
 * Positions are made with cprEncode and judged by great-circle distance in metres. The last
 * fixtures drive whole frames through ModesDecoder to see where the surface reference comes from
 * and which senders get a state of their own.
 */
#include "codec/Cpr.h"
#include "codec/Message.h"
#include "codec/ModesData.h"
#include "codec/ModesDecoder.h"
#include "codec/ReceiverLocation.h"
#include "core/Geodesy.h"

#include "FrameBuilder.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Ten significant digits keep close latitudes such as 10.4704712 and 10.4704714 apart in the
// trace.
std::string describe(double latitude, double longitude) {
    std::ostringstream out;
    out.precision(10);
    out << latitude << ", " << longitude;
    return out.str();
}

double metresBetween(const CprPosition& a, double latitude, double longitude) {
    return greatCircleDistance(a.latitude, a.longitude, latitude, longitude);
}

TEST(CprTest, LongitudeZonesFollowTheTransitionLatitudes) {
    // Pairs of cases a few ten-millionths of a degree apart pin each transition: 10.4704712 gives
    // 59 zones and 10.4704714 gives 58. Southern latitudes give the same counts as northern ones.
    const struct {
        double latitude;
        int zones;
    } cases[] = {
        {0, 59},   {10.4704712, 59},  {10.4704714, 58}, {-10.4704714, 58}, {14.82817437, 57},
        {-45, 42}, {45.54626723, 41}, {86.53536997, 3}, {86.53536998, 2},  {86.9, 2},
        {87, 2},   {-87, 2},          {87.0000001, 1},  {-87.0000001, 1},  {90, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.latitude, 0));
        EXPECT_EQ(cprNL(c.latitude), c.zones);
    }
}

TEST(CprTest, ModuloTakesTheSignOfTheDivisor) {
    EXPECT_DOUBLE_EQ(cprMod(5, 3), 2);
    EXPECT_DOUBLE_EQ(cprMod(-1, 360), 359);
    EXPECT_DOUBLE_EQ(cprMod(-7.5, 6), 4.5);
    // A zero divisor gives the dividend back unchanged instead of failing.
    EXPECT_DOUBLE_EQ(cprMod(7, 0), 7);
}

// Positions in both hemispheres, east and west, and a hundredth of a degree on
// either side of zone-count transitions.
const double kLatitudes[] = {-89.5,  -87.01, -86.99, -59.96, -45.54, -34.6, -10.48, -10.46, -0.0001, 0,
                             0.0001, 10.46,  10.48,  34.7,   51.47,  59.94, 59.96,  86.52,  86.55,   87.5};
// Values next to ±180 and 0 test wrapping at the date line and at the zero meridian.
const double kLongitudes[] = {-179.999, -122.38, -58.4, -0.0001, 0, 0.45, 32.5, 90.0, 151.2, 179.999};

TEST(CprTest, GlobalDecodingOfAnAirbornePairGivesThePositionEverywhere) {
    for (double latitude : kLatitudes) {
        for (double longitude : kLongitudes) {
            SCOPED_TRACE(describe(latitude, longitude));
            // cprEncode answers the latitude fraction first and the longitude fraction second, for
            // the given parity and surface flag.
            const auto even = cprEncode(latitude, longitude, false, false);
            const auto odd = cprEncode(latitude, longitude, true, false);
            // Either frame may be the later one, and both orders must decode to the same place.
            for (bool lastOdd : {false, true}) {
                const auto position =
                    cprGlobalPosition(even.first, even.second, odd.first, odd.second, lastOdd, false, std::nullopt);
                ASSERT_TRUE(position);
                // Half a step of the fractions; longitude steps widen towards the poles.
                EXPECT_LT(metresBetween(*position, latitude, longitude), 10.0);
                // Longitudes come back in [-180, 180), so 179.999 never turns into 180 or beyond.
                EXPECT_GE(position->longitude, -180.0);
                EXPECT_LT(position->longitude, 180.0);
            }
        }
    }
}

TEST(CprTest, GlobalDecodingOfASurfacePairNeedsTheReferenceQuadrant) {
    // Airports in every quadrant of the earth; the reference is some 30 km away.
    const struct {
        double latitude;
        double longitude;
    } airports[] = {{51.47, -0.45},  {40.64, -73.78},    {-33.94, 151.18}, {-34.82, -58.54}, {35.55, 139.78},
                    {64.13, -21.94}, {-0.0005, 89.9999}, {1.36, 103.99},   {-17.9, -179.9}};
    for (const auto& a : airports) {
        SCOPED_TRACE(describe(a.latitude, a.longitude));
        const auto even = cprEncode(a.latitude, a.longitude, false, true);
        const auto odd = cprEncode(a.latitude, a.longitude, true, true);
        const CprPosition reference{a.latitude + 0.2, a.longitude - 0.25};
        for (bool lastOdd : {false, true}) {
            const auto position =
                cprGlobalPosition(even.first, even.second, odd.first, odd.second, lastOdd, true, reference);
            ASSERT_TRUE(position);
            // The tolerance is tighter than in the air, where it is 10 m.
            EXPECT_LT(metresBetween(*position, a.latitude, a.longitude), 1.5);
        }
        // Without a reference a surface pair gives no position, whichever frame came last.
        EXPECT_FALSE(cprGlobalPosition(even.first, even.second, odd.first, odd.second, false, true, std::nullopt));
    }
}

TEST(CprTest, GlobalDecodingRefusesFramesFromDifferentZoneCounts) {
    // The even frame just south of the 59/58 transition, the odd one just north.
    const auto even = cprEncode(10.46, 20.0, false, false);
    const auto odd = cprEncode(10.48, 20.0, true, false);
    // By the zone test, 10.46 has 59 zones and 10.48 has 58, so the pair cannot be combined.
    EXPECT_FALSE(cprGlobalPosition(even.first, even.second, odd.first, odd.second, true, false, std::nullopt));
}

TEST(CprTest, LocalDecodingFindsThePositionNearTheReference) {
    for (double latitude : kLatitudes) {
        for (double longitude : kLongitudes) {
            SCOPED_TRACE(describe(latitude, longitude));
            for (bool odd : {false, true}) {
                const auto airborne = cprEncode(latitude, longitude, odd, false);
                // Up to about a third of a zone away, across the date line too.
                const CprPosition reference{latitude + 0.9, cprMod(longitude - 0.7 + 180.0, 360.0) - 180.0};
                const auto position = cprLocalPosition(airborne.first, airborne.second, odd, false, reference);
                EXPECT_LT(metresBetween(position, latitude, longitude), 10.0);
                EXPECT_GE(position.longitude, -180.0);
                EXPECT_LT(position.longitude, 180.0);

                const auto surface = cprEncode(latitude, longitude, odd, true);
                // The surface reference lies 0.2 degrees south and 0.3 degrees east, wrapped the
                // same way.
                const CprPosition nearby{latitude - 0.2, cprMod(longitude + 0.3 + 180.0, 360.0) - 180.0};
                const auto onGround = cprLocalPosition(surface.first, surface.second, odd, true, nearby);
                EXPECT_LT(metresBetween(onGround, latitude, longitude), 2.5);
            }
        }
    }
}

// The position state of one aircraft, fed frame by frame.
class CprStateTest : public ::testing::Test {
protected:
    static constexpr uint32_t kAddress = 0x4CA123;
    static constexpr uint32_t kStart = 1700000000;

    // Encodes the position and hands it to the decoder's state for the address. It answers the
    // decoded position, or nothing when the state does not report one.
    std::optional<CprPosition> feed(double latitude, double longitude, bool odd, uint32_t time, bool surface = false,
                                    const std::optional<CprPosition>& reference = std::nullopt,
                                    uint32_t address = kAddress) {
        const auto raw = cprEncode(latitude, longitude, odd, surface);
        return decoder.cprState(address, odd, raw.first, raw.second, time, surface, reference);
    }
    uint32_t state() const {
        const CprState* entry = decoder.findCprState(kAddress);
        // Answers 99 when the decoder holds no entry for kAddress.
        return entry == nullptr ? 99 : entry->state;
    }
    // Confirms a position at (52.0, 4.0) at kStart + 3.
    void confirm() {
        feed(52.0, 4.0, false, kStart);
        feed(52.0, 4.0, true, kStart + 2);
        ASSERT_TRUE(feed(52.0, 4.0, false, kStart + 3));
        ASSERT_EQ(state(), CprState::kConfirmed);
    }

    ModesDecoder decoder;
};

// The even frame alone decodes nothing, and the pair only makes the state tentative without
// reporting a position. Over 2 s the aircraft moves 0.006 degrees of longitude at 52 N, about 411
// m, which is 205 m/s.
TEST_F(CprStateTest, ThePairIsTentativeAndTheThirdFrameConfirmsIt) {
    EXPECT_FALSE(feed(52.0, 4.0, false, kStart));
    EXPECT_EQ(state(), CprState::kNoPosition);
    // Moving east at about 200 m/s.
    EXPECT_FALSE(feed(52.0, 4.006, true, kStart + 2));
    EXPECT_EQ(state(), CprState::kTentative);
    const auto position = feed(52.0, 4.009, false, kStart + 3);
    ASSERT_TRUE(position);
    EXPECT_LT(metresBetween(*position, 52.0, 4.009), 5.0);
    EXPECT_EQ(state(), CprState::kConfirmed);
    const auto next = feed(52.0, 4.012, true, kStart + 4);
    ASSERT_TRUE(next);
    EXPECT_LT(metresBetween(*next, 52.0, 4.012), 5.0);
}

// The odd frame 11 s later cannot pair, and the stale even frame's time is cleared to 0.
TEST_F(CprStateTest, FramesTooFarApartNeverPair) {
    feed(52.0, 4.0, false, kStart);
    // Eleven seconds on, the even frame is forgotten.
    EXPECT_FALSE(feed(52.0, 4.1, true, kStart + 11));
    EXPECT_EQ(state(), CprState::kNoPosition);
    EXPECT_EQ(decoder.findCprState(kAddress)->evenTime, 0u);
    // The next frame pairs with the one stored last.
    EXPECT_FALSE(feed(52.0, 4.1, false, kStart + 12));
    EXPECT_EQ(state(), CprState::kTentative);
}

// An airborne even frame and a surface odd frame leave the state without a position.
TEST_F(CprStateTest, AirborneAndSurfaceFramesNeverPair) {
    feed(52.0, 4.0, false, kStart, false);
    feed(52.0, 4.0, true, kStart + 1, true, CprPosition{52.0, 4.0});
    EXPECT_EQ(state(), CprState::kNoPosition);
}

TEST_F(CprStateTest, AClockSteppedBackPurgesNothing) {
    confirm();
    // Another aircraft's frame, stamped a second before the last one.
    feed(40.0, 2.0, false, kStart + 2, false, std::nullopt, 0x3C6543);
    EXPECT_EQ(state(), CprState::kConfirmed);
    EXPECT_TRUE(feed(52.0, 4.003, true, kStart + 4));
}

// A 0.09-degree latitude step, about 10 km in 1 s, is refused. The last position and its time at
// kStart + 3 stay. A plausible frame two seconds after that time then decodes.
TEST_F(CprStateTest, AJumpInTheConfirmedStateIsDroppedAndTheTrackKept) {
    confirm();
    // 10 km north one second later.
    EXPECT_FALSE(feed(52.09, 4.0, true, kStart + 4));
    EXPECT_EQ(state(), CprState::kConfirmed);
    EXPECT_EQ(decoder.findCprState(kAddress)->lastDecodedTime, kStart + 3);
    EXPECT_NEAR(decoder.findCprState(kAddress)->lastLatitude, 52.0, 0.0001);
    EXPECT_TRUE(feed(52.0, 4.003, true, kStart + 5));
}

TEST_F(CprStateTest, ALocalDecodingBeyondThePoleIsRefused) {
    feed(89.99, 0.0, false, kStart);
    feed(89.99, 0.0, true, kStart + 2);
    ASSERT_TRUE(feed(89.99, 0.0, false, kStart + 3));
    ASSERT_TRUE(feed(89.985, 0.0, false, kStart + 8));  // flying south at 110 m/s
    ASSERT_EQ(state(), CprState::kConfirmed);
    // Once the odd frame is too old to pair, an even latitude fraction of 0.0005
    // decodes locally into the zone above the last position's: 90.003 degrees,
    // 2 km away, where no aircraft can be.
    const int32_t longitude = cprEncode(89.985, 0.0, false, false).second;
    // The odd frame was last seen at kStart + 2, 11 s earlier, so this even frame can only be
    // decoded locally.
    EXPECT_FALSE(decoder.cprState(kAddress, false, 66, longitude, kStart + 13, false, std::nullopt));
}

// After the jump in the tentative state, both frame times and the decode time are cleared, so
// pairing starts again from nothing.
TEST_F(CprStateTest, AJumpInTheTentativeStateStartsAfresh) {
    feed(52.0, 4.0, false, kStart);
    feed(52.0, 4.0, true, kStart + 1);
    ASSERT_EQ(state(), CprState::kTentative);
    EXPECT_FALSE(feed(52.09, 4.0, false, kStart + 2));
    const CprState* entry = decoder.findCprState(kAddress);
    EXPECT_EQ(entry->state, CprState::kNoPosition);
    EXPECT_EQ(entry->evenTime, 0u);
    EXPECT_EQ(entry->oddTime, 0u);
    EXPECT_EQ(entry->lastDecodedTime, 0u);
}

TEST_F(CprStateTest, ATentativePositionWithoutAPairToConfirmItIsReportedButNotConfirmed) {
    feed(52.0, 4.0, false, kStart);
    feed(52.0, 4.0, true, kStart + 1);
    ASSERT_EQ(state(), CprState::kTentative);
    // A surface frame pairs with no airborne one.
    const auto position = feed(52.0, 4.001, false, kStart + 2, true);
    ASSERT_TRUE(position);
    EXPECT_LT(metresBetween(*position, 52.0, 4.001), 2.5);
    const CprState* entry = decoder.findCprState(kAddress);
    EXPECT_EQ(entry->state, CprState::kTentative);
    EXPECT_EQ(entry->lastDecodedTime, kStart + 1);
}

TEST_F(CprStateTest, ANearlyStillAirbornePositionPassesOnlyWithinTheSameSecond) {
    confirm();
    // A second report in the same second as the confirming frame passes.
    EXPECT_TRUE(feed(52.0, 4.0, true, kStart + 3));
    // One second later, less than a metre away: a repeated report.
    EXPECT_FALSE(feed(52.0, 4.0, true, kStart + 4));
    EXPECT_EQ(decoder.findCprState(kAddress)->lastDecodedTime, kStart + 3);
}

// The purge runs on another aircraft's frame. At kStart + 13 the last frame of kAddress is 10 s
// old and kept; at kStart + 14 it is 11 s old and its entry is gone. A new frame then starts from
// no position.
TEST_F(CprStateTest, ASilentAircraftLosesItsStateAtTheNextPurge) {
    confirm();
    // Ten seconds after its last frame it is still known; eleven, no more.
    feed(10.0, 10.0, false, kStart + 13, false, std::nullopt, 0x123456);
    EXPECT_NE(decoder.findCprState(kAddress), nullptr);
    feed(10.0, 10.0, false, kStart + 14, false, std::nullopt, 0x123456);
    EXPECT_EQ(decoder.findCprState(kAddress), nullptr);
    EXPECT_FALSE(feed(52.0, 4.05, false, kStart + 15));
    EXPECT_EQ(state(), CprState::kNoPosition);
}

TEST_F(CprStateTest, APositionOlderThanTwoMinutesIsNoReference) {
    confirm();
    // Rejected jumps keep the entry alive without moving its position.
    for (uint32_t t = kStart + 8; t <= kStart + 123; t += 5) {
        EXPECT_FALSE(feed(54.0, 4.0, (t & 1) != 0, t));
    }
    EXPECT_EQ(state(), CprState::kConfirmed);
    // At kStart + 124 the last decode, at kStart + 3, is 121 s old. The state resets and keeps
    // only this even frame.
    EXPECT_FALSE(feed(52.0, 4.3, false, kStart + 124));
    const CprState* entry = decoder.findCprState(kAddress);
    EXPECT_EQ(entry->state, CprState::kNoPosition);
    EXPECT_EQ(entry->lastDecodedTime, 0u);
    EXPECT_EQ(entry->evenTime, kStart + 124);
    EXPECT_EQ(entry->oddTime, 0u);
}

TEST_F(CprStateTest, SurfaceTrafficIsConfirmedAgainstTheReference) {
    const CprPosition airport{-33.94, 151.18};
    EXPECT_FALSE(feed(-33.9461, 151.1772, false, kStart, true, airport));
    EXPECT_FALSE(feed(-33.9461, 151.1772, true, kStart + 1, true, airport));
    EXPECT_EQ(state(), CprState::kTentative);
    // Taxiing at about 10 m/s.
    const auto position = feed(-33.9462, 151.1773, false, kStart + 2, true, airport);
    ASSERT_TRUE(position);
    EXPECT_LT(metresBetween(*position, -33.9462, 151.1773), 1.5);
    EXPECT_EQ(state(), CprState::kConfirmed);
    // 100 m/s is too fast on the ground.
    EXPECT_FALSE(feed(-33.9462, 151.1785, true, kStart + 3, true, airport));
}

// Surface frames arriving through the decoder, with the input's learnt location.
class SurfaceReferenceTest : public ::testing::Test {
protected:
    static constexpr double kLatitude = 34.7180;
    static constexpr double kLongitude = 32.4857;

    // Builds a DF17 surface position frame, type code 7, for 0x4CA123 with the CPR fields of the
    // given parity. The fixture's location is set as the message's source. The call answers what
    // decode answers, and data then holds the decoded fields.
    bool decodeSurface(bool odd, int32_t time, double latitude = kLatitude) {
        const auto raw = cprEncode(latitude, kLongitude, odd, true);
        FrameBuilder frame(17, 14);
        frame.set(6, 8, 5).set(9, 32, 0x4CA123).me(1, 5, 7).me(6, 12, 20).me(22, 22, odd ? 1 : 0);
        frame.me(23, 39, uint32_t(raw.first)).me(40, 56, uint32_t(raw.second));
        const auto bytes = frame.frame();
        auto message = boost::make_shared<Message>();
        message->frame.assign(bytes.begin(), bytes.end());
        message->receiveTime = time;
        message->source = &location;
        // A fresh data object for each call, so data holds only the last decode.
        data = boost::make_shared<ModesData>();
        return decoder.decode(message, data);
    }
    uint32_t state() const { return decoder.findCprState(0x4CA123)->state; }

    ModesDecoder decoder;
    ReceiverLocation location;
    boost::shared_ptr<ModesData> data;
};

TEST_F(SurfaceReferenceTest, TheInputsLocationServesFromTwentySamplesOn) {
    // With 19 samples the input's location is not yet used: the frames decode, but no position
    // state forms.
    for (int i = 0; i < 19; ++i) location.addSample(34.9, 32.4);
    EXPECT_TRUE(decodeSurface(false, 1700000000));
    EXPECT_TRUE(decodeSurface(true, 1700000001));
    EXPECT_EQ(state(), CprState::kNoPosition);

    location.addSample(34.9, 32.4);
    EXPECT_TRUE(decodeSurface(false, 1700000002));
    EXPECT_EQ(state(), CprState::kTentative);
    // Five hundred-thousandths of a degree north, about 5.6 m, is close enough for the odd frame
    // to confirm a position and fill in latitude and longitude.
    EXPECT_TRUE(decodeSurface(true, 1700000003, kLatitude + 0.00005));
    ASSERT_TRUE(data->has(FieldLat) && data->has(FieldLon));
    EXPECT_NEAR(data->lat, kLatitude + 0.00005, 0.00002);
    EXPECT_NEAR(data->lon, kLongitude, 0.00002);
    // There is one sample more than the 20 the test added.
    EXPECT_EQ(location.sampleCount(), 21u);
}

TEST_F(SurfaceReferenceTest, TheConfiguredLocationServesUntilTheInputHasOne) {
    EXPECT_TRUE(decodeSurface(false, 1700000000));
    EXPECT_TRUE(decodeSurface(true, 1700000001));
    EXPECT_EQ(state(), CprState::kNoPosition);

    // With no location from the input, the configured one serves as the reference, and the next
    // frame makes the state tentative.
    decoder.setConfiguredLocation(CprPosition{34.88, 33.62});
    EXPECT_TRUE(decodeSurface(false, 1700000002));
    EXPECT_EQ(state(), CprState::kTentative);
}

// Airborne position frames of one address from an aircraft (DF17) and from a
// DF18 sender, decoded through the whole decoder.
TEST(CprKeyTest, NonIcaoTargetsKeepTheirOwnPositionState) {
    constexpr uint32_t kAddress = 0x4CA123;
    constexpr uint32_t kStart = 1700000000;
    // Builds an airborne position frame, type code 11, for kAddress at 4.0 E, as DF17 or as DF18
    // with the given CF and IMF bit, and runs it through the decoder.
    const auto decode = [](ModesDecoder& decoder, uint32_t df, uint32_t cf, bool imf, double latitude, bool odd,
                           uint32_t time) {
        const auto raw = cprEncode(latitude, 4.0, odd, false);
        FrameBuilder frame(df, 14);
        // DF17 frames carry capability 5 in this field; DF18 frames carry the case's CF.
        frame.set(6, 8, df == 17 ? 5 : cf).set(9, 32, kAddress).me(1, 5, 11).me(8, 8, imf ? 1 : 0);
        frame.me(9, 20, 0x5A3).me(22, 22, odd ? 1 : 0);
        frame.me(23, 39, uint32_t(raw.first)).me(40, 56, uint32_t(raw.second));
        const auto bytes = frame.frame();
        auto message = boost::make_shared<Message>();
        message->frame.assign(bytes.begin(), bytes.end());
        message->receiveTime = time;
        decoder.decode(message, boost::make_shared<ModesData>());
    };
    const struct {
        uint32_t cf;
        bool imf;
        bool sharesTheAircraftsState;
    } cases[] = {
        {0, false, true},   // ADS-B from a device with an ICAO address
        {1, false, false},  // ADS-B with an anonymous or ground vehicle address
        {2, false, true},   // fine TIS-B of an ICAO address (multilateration results)
        {2, true, false},   // fine TIS-B of a track file number
        {5, false, false},  // coarse TIS-B of a non-ICAO address
        {6, true, false},   // ADS-R of a non-ICAO address
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("CF " + std::to_string(c.cf) + (c.imf ? " IMF" : ""));
        ModesDecoder decoder;
        // The aircraft at 52.0 N, another target 50 km north under the same address.
        decode(decoder, 17, 0, false, 52.0, false, kStart);
        // The second target lies 0.45 degrees north, about 50 km, so an odd frame shared with the
        // aircraft's state would not pair plausibly.
        decode(decoder, 18, c.cf, c.imf, 52.45, true, kStart + 1);
        const CprState* aircraft = decoder.findCprState(ModesDecoder::cprKey(kAddress, false));
        const CprState* other = decoder.findCprState(ModesDecoder::cprKey(kAddress, true));
        ASSERT_NE(aircraft, nullptr);
        if (c.sharesTheAircraftsState) {
            // A shared state means no separate entry exists and the aircraft's own entry got the
            // odd frame.
            EXPECT_EQ(other, nullptr);
            EXPECT_NE(aircraft->oddTime, 0u);
        } else {
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(other->address, kAddress);
            // A separate state means the aircraft's entry saw only its even frame, and the other
            // entry saw only the odd one.
            EXPECT_EQ(aircraft->state, CprState::kNoPosition);
            EXPECT_EQ(aircraft->oddTime, 0u);
            EXPECT_EQ(other->evenTime, 0u);
        }
    }
}

}  // namespace

/*
 * Tests how AircraftTrack decides which position messages become track points, how it caps and
 * slices the points it keeps, and how it builds a take-off profile. TrackFeeder wraps one track
 * and passes it each TestFrame's data with an epoch one above the last, so add order and epoch
 * order match. cruise builds frames that differ from cruise(0) only in time unless a test changes
 * one field, so each case tests a single change. trackText renders every kept point through
 * trackJson, and the profile is read back as a property tree.
 */
#include "tracking/AircraftTrack.h"

#include "codec/CodecTestSupport.h"
#include "core/JsonTextWriter.h"
#include "tracking/AircraftTestSupport.h"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using boost::property_tree::ptree;

namespace {

constexpr uint32_t kAddress = 0x4CA123;
constexpr uint32_t kStart = 1700000000;

// Feeds frames with growing epochs.
class TrackFeeder {
public:
    explicit TrackFeeder(size_t maxPoints = AircraftTrack::kDefaultMaxPoints) : track(maxPoints) {}
    // Pre-increment: the first frame gets epoch 1, so a since of 0 passed to slicesSince or
    // profile covers every point.
    void add(const TestFrame& frame) { track.addPosition(frame.data, ++epoch); }
    size_t count() const { return track.pointCount(); }

    AircraftTrack track;
    uint64_t epoch = 0;
};

// Position 50,10, altitude 10000, track 90, speed 400, dt seconds after kStart; a test overrides
// one of these to cross a single threshold.
TestFrame cruise(uint32_t dt) {
    return TestFrame(kAddress, kStart + dt).position(50, 10).altitude(10000).track(90).speed(400);
}

// The value of "TRACK" as JSON text.
std::string trackText(const AircraftTrack& track) {
    std::string text;
    JsonTextWriter writer(text);
    // slicesSince(0) takes every kept point, and the result is one JSON array of [lat, lon, alt]
    // arrays with five decimals and an integer altitude.
    AircraftTrack::trackJson(track.slicesSince(0), writer);
    writer.flush();
    return text;
}

}  // namespace

TEST(AircraftTrackTest, FirstPositionAddsAPointAndSteadyFlightNone) {
    TrackFeeder f;
    f.add(TestFrame(kAddress, kStart).position(50, 10));
    ASSERT_EQ(f.count(), 1u);
    EXPECT_EQ(f.track.points().back().alt, 0.0f);  // no altitude known yet

    TrackFeeder steady;
    steady.add(TestFrame(kAddress, kStart).position(50, 10).altitude(10000).track(0).speed(400));
    // 10 s later, about 2 km further north on the same course.
    steady.add(TestFrame(kAddress, kStart + 10).position(50.018, 10).altitude(10000).track(0).speed(400));
    // Only the position changed, and it came within 15 s of the last point, so no second point is
    // added.
    EXPECT_EQ(steady.count(), 1u);
    EXPECT_EQ(trackText(steady.track), "[[50.00000,10.00000,10000]]");
}

TEST(AircraftTrackTest, EachThresholdAddsAPoint) {
    struct Case {
        const char* what;
        TestFrame next;
        bool added;
    };
    // Each pair brackets a threshold: a course change of 3.5 degrees adds a point but 2.9 does
    // not, an altitude change of 257 adds in either direction but 256 does not, speed +5.5 adds
    // but +5 does not, and a position 16 s after the last point adds while 15 s does not. The
    // frame built with a third argument of 4 carries altitude 20000 and still adds nothing.
    const Case cases[] = {
        {"turn 3.5", cruise(1).track(93.5), true},
        {"turn 2.9", cruise(1).track(92.9), false},
        {"climb 256", cruise(1).altitude(10256), false},
        {"climb 257", cruise(1).altitude(10257), true},
        {"descend 257", cruise(1).altitude(9743), true},
        {"speed +5", cruise(1).speed(405), false},
        {"speed +5.5", cruise(1).speed(405.5), true},
        {"reply with altitude", TestFrame(kAddress, kStart + 1, 4).altitude(20000), false},
        {"position 15 s later", cruise(15), false},
        {"position 16 s later", cruise(16), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh track for each case, so each second frame is compared with cruise(0) alone.
        TrackFeeder f;
        f.add(cruise(0));
        f.add(c.next);
        EXPECT_EQ(f.count(), c.added ? 2u : 1u);
    }

    // Across north 359 and 1 are 2 degrees apart.
    TrackFeeder north;
    north.add(cruise(0).track(359));
    north.add(cruise(1).track(1));
    EXPECT_EQ(north.count(), 1u);

    // A surveillance reply's altitude is not taken: the next squitter still compares with 10000.
    TrackFeeder reply;
    reply.add(cruise(0));
    reply.add(TestFrame(kAddress, kStart + 1, 20).altitude(20000));
    reply.add(cruise(2).altitude(10100));
    // 10100 differs from 10000 by 100, under the 257 that adds a point; compared with the reply's
    // 20000, it would have added one.
    EXPECT_EQ(reply.count(), 1u);
}

TEST(AircraftTrackTest, LowDownEverySpeedReportAddsAPoint) {
    // At altitude 1500 every speed report adds a point, even a repeat of 401; at 10000 a change of
    // 1 adds none.
    TrackFeeder low;
    low.add(cruise(0).altitude(1500));
    low.add(cruise(1).altitude(1500).speed(401));
    low.add(cruise(2).altitude(1500).speed(401));
    EXPECT_EQ(low.count(), 3u);

    TrackFeeder high;
    high.add(cruise(0));
    high.add(cruise(1).speed(401));
    EXPECT_EQ(high.count(), 1u);
}

TEST(AircraftTrackTest, AGapIsMarkedWithU) {
    TrackFeeder f;
    f.add(cruise(0));
    f.add(cruise(16).position(50, 10.1));
    // The second point comes 16 s after the first, so it carries a trailing "U"; the first has no
    // fourth element.
    EXPECT_EQ(trackText(f.track), R"([[50.00000,10.00000,10000],[50.00000,10.10000,10000,"U"]])");
}

TEST(AircraftTrackTest, AltitudesFromTheCeilingUpAreNotTaken) {
    TrackFeeder f;
    f.add(cruise(0).altitude(46000));
    f.add(cruise(1).altitude(48000));
    ASSERT_EQ(f.count(), 2u);
    // 48000 is not stored: the new point keeps 46000, the last altitude taken.
    EXPECT_EQ(f.track.points().back().alt, 46000.0f);
    // Still compared with 46000, so every report up there adds a point.
    f.add(cruise(2).altitude(48000));
    EXPECT_EQ(f.count(), 3u);
}

TEST(AircraftTrackTest, ImpossibleSpeedResetsTheTrack) {
    LogCapture log;
    TrackFeeder f;
    f.add(cruise(0));
    f.add(cruise(1).altitude(11000));
    ASSERT_EQ(f.count(), 2u);
    // About 60 km within one second.
    f.add(cruise(2).position(50.54, 10));
    EXPECT_EQ(f.count(), 0u);
    // resetEpoch records the epoch of the frame that caused the reset, here the third add.
    EXPECT_EQ(f.track.resetEpoch(), 3u);
    EXPECT_EQ(log.count("4CA123 Track Reset"), 1u);
    // The next position starts a new track.
    f.add(cruise(3).position(50.54, 10));
    EXPECT_EQ(f.count(), 1u);

    TrackFeeder slow;
    slow.add(cruise(0));
    // The same 0.54 degrees north over 700 s is a believable speed, so both points stay and
    // resetEpoch remains 0.
    slow.add(cruise(700).position(50.54, 10));
    EXPECT_EQ(slow.count(), 2u);
    EXPECT_EQ(slow.track.resetEpoch(), 0u);
}

TEST(AircraftTrackTest, GroundStateFromTheSixthReport) {
    TrackFeeder f;
    for (uint32_t t = 0; t < 6; ++t) {
        // 10 m north each second at 10 knots.
        f.add(TestFrame(kAddress, kStart + t).position(50 + t * 0.00009, 10).ground(true).speed(10));
    }
    // Six reports give two points: the first has altitude 0 because no ground state is trusted
    // yet, and one at the sixth report has kGroundAltitude.
    const auto points = f.track.points();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points.front().alt, 0.0f);
    EXPECT_EQ(points.back().alt, TrackPoint::kGroundAltitude);

    // Airborne report but no altitude yet: the ground point stays the last one
    // until a message without a ground report comes.
    f.add(TestFrame(kAddress, kStart + 6).ground(false).speed(40));
    EXPECT_EQ(f.count(), 2u);
    f.add(TestFrame(kAddress, kStart + 7).speed(60));
    // This speed-only message carries no ground report, so it adds the point.
    EXPECT_EQ(f.count(), 3u);
}

TEST(AircraftTrackTest, KeepsANamedNumberOfPoints) {
    TrackFeeder f(3);
    // The altitudes step by 300, above the 257 change that adds a point, so all five frames add
    // one and the cap of 3 keeps 10600, 10900 and 11200.
    for (uint32_t t = 0; t < 5; ++t) f.add(cruise(t).altitude(10000 + int(t) * 300));
    ASSERT_EQ(f.count(), 3u);
    EXPECT_EQ(f.track.points().front().alt, 10600.0f);
    EXPECT_EQ(f.track.points().back().alt, 11200.0f);

    // Across chunks: the oldest are dropped one by one, and a reply from any
    // epoch on gets exactly the points added since.
    const size_t limit = AircraftTrack::kChunkPoints + 44;
    TrackFeeder many(limit);
    for (uint32_t t = 0; t < 3 * AircraftTrack::kChunkPoints; ++t) {
        // Alternating 10000 and 20000 makes every frame a point, so the point epochs equal the add
        // epochs 1 to epoch.
        many.add(cruise(t).altitude(t % 2 ? 20000 : 10000));
    }
    EXPECT_EQ(many.count(), limit);
    const auto points = many.track.points();
    // The oldest kept point is the limit-th newest add.
    EXPECT_EQ(points.front().epoch, many.epoch - limit + 1);
    // Since values: before the kept range, just before its first epoch, inside it, at the last
    // epoch minus one, and past the last epoch, where nothing is returned.
    for (uint64_t since : {uint64_t(0), many.epoch - limit, many.epoch - 300, many.epoch - 1, many.epoch + 1}) {
        SCOPED_TRACE(since);
        size_t shared = 0;
        uint64_t first = 0;
        for (const TrackSlice& slice : many.track.slicesSince(since)) {
            if (shared == 0 && slice.end > slice.begin) first = (*slice.chunk)[slice.begin].epoch;
            shared += slice.end - slice.begin;
        }
        // A since older than the oldest kept point is clamped to it; since 0 gives from = front
        // epoch, so exactly limit points are expected.
        const uint64_t from = std::max(since, points.front().epoch);
        EXPECT_EQ(shared, many.epoch >= from ? many.epoch - from + 1 : 0);
        if (shared) {
            EXPECT_EQ(first, from);
        }
    }
}

TEST(AircraftTrackTest, ProfileOfATakeOff) {
    TrackFeeder f;
    uint32_t t = 0;
    // Taxi at speed 15 for t 0 to 19, moving 0.0001 degree north each second.
    for (; t < 20; ++t) {
        f.add(TestFrame(kAddress, kStart + t).position(50 + t * 0.0001, 10).ground(true).speed(15));
    }
    const int speeds[] = {120, 150, 170, 200};
    for (int speed : speeds) {
        // Airborne from t 20 to 23 with altitude 300*(t-19): 300, 600, 900, 1200.
        f.add(TestFrame(kAddress, kStart + t)
                  .position(50 + t * 0.0001, 10)
                  .ground(false)
                  .altitude(300 * int(t - 19))
                  .speed(speed));
        ++t;
    }
    const ptree reply = profileTree(f.track.profile(0));

    std::vector<std::string> altitudes;
    for (const auto& point : reply.get_child("altPoints")) {
        altitudes.push_back(point.second.front().second.data() + ":" + point.second.back().second.data());
    }
    // Profile timestamps are in milliseconds: (kStart + dt) seconds times 1000.
    auto at = [&](uint32_t dt) { return std::to_string((int64_t(kStart) + dt) * 1000); };
    // The first point predates a trusted ground state; from the sixth report on
    // the taxi gives one ground point in 6 s.
    const std::vector<std::string> expected = {
        at(0) + ":0",    at(5) + ":0",    at(11) + ":0",   at(17) + ":0",
        at(20) + ":300", at(21) + ":600", at(22) + ":900", at(23) + ":1200",
    };
    EXPECT_EQ(altitudes, expected);
    EXPECT_EQ(reply.get_child("speedPoints").size(), 20u);
    EXPECT_EQ(reply.get<std::string>("takeOff.timestamp"), at(22));
    // The take-off speed of 153 matches none of the speeds that were fed in.
    EXPECT_EQ(reply.get<std::string>("takeOff.speed"), "153");

    // A since past the last epoch gives an empty profile.
    EXPECT_TRUE(profileTree(f.track.profile(f.epoch + 1)).empty());
}

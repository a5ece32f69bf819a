/*
 * Checks TrackChunk, which holds TrackPoints against the base epoch and start time given to its
 * constructor. Pushed points must read back as given. fits must refuse a point outside the reach
 * of that base, or any point once kMaxPoints are held. A speed passed through packSpeed and
 * unpackSpeed must keep what the profile reads of it.
 */
#include "tracking/TrackChunk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// The position is fixed, so points differ only in epoch, time and the fields a case sets.
TrackPoint pointAt(uint64_t epoch, int32_t time) {
    TrackPoint p;
    p.epoch = epoch;
    p.time = time;
    p.lat = 51.47773f;
    p.lon = -0.46135f;
    return p;
}

// What the profile reads of a speed: its whole knots, whether it is slow, and
// whether it counts for a take-off.
void expectSameReading(double kept, double given) {
    EXPECT_EQ(int64_t(kept), int64_t(given));
    EXPECT_EQ(kept < 20, given < 20);
    EXPECT_EQ(kept > 115 && kept<185, given> 115 && given < 185);
}

}  // namespace

TEST(TrackChunkTest, APointComesBackAsItWasGiven) {
    TrackChunk chunk(1000, 1700000000);
    struct Case {
        float alt;
        uint8_t gap;
        uint8_t hasSpeed;
        double speed;
    };
    // The third speed, about 131.1 knots, lies in the take-off band and must come back exactly;
    // speed is compared only where hasSpeed is set.
    const Case cases[] = {
        {TrackPoint::kGroundAltitude, 0, 1, 0},
        {-1000, 1, 0, 0},
        {0, 0, 1, std::sqrt(130.0 * 130 + 17 * 17)},
        {46975, 1, 1, 430},
        {55535, 0, 1, 5781},
    };
    uint64_t epoch = 1000;
    int32_t time = 1700000000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alt);
        TrackPoint p = pointAt(epoch, time);
        p.alt = c.alt;
        p.gap = c.gap;
        p.hasSpeed = c.hasSpeed;
        p.speed = c.speed;
        ASSERT_TRUE(chunk.fits(p));
        chunk.push(p);
        const TrackPoint back = chunk[chunk.size() - 1];
        EXPECT_EQ(back.epoch, epoch);
        EXPECT_EQ(back.time, time);
        EXPECT_EQ(back.lat, p.lat);
        EXPECT_EQ(back.lon, p.lon);
        EXPECT_EQ(back.alt, c.alt);
        EXPECT_EQ(back.gap, c.gap);
        EXPECT_EQ(back.hasSpeed, c.hasSpeed);
        if (c.hasSpeed) {
            EXPECT_EQ(back.speed, c.speed);
        }
        // After four steps the epoch offset is 4 × 0xFFFFFFF, below 2^32, and the time offset
        // 28000 s, below the 0x7FFF reach checked in the next test.
        epoch += 0xFFFFFFF;
        time += 7000;
    }
}

TEST(TrackChunkTest, EpochsAndTimesOutOfReachStartANewChunk) {
    // A base past 2^32 shows that only the offset from it has to fit in 32 bits.
    const uint64_t base = (uint64_t(1) << 32) + 17;
    const int32_t start = 1700000000;
    TrackChunk chunk(base, start);
    struct Case {
        const char* what;
        uint64_t epoch;
        int32_t time;
        bool fits;
    };
    // Epoch offsets from 0 to 2^32-1 and time offsets from 0 to 0x7FFF seconds fit; anything
    // earlier than the base or further on does not.
    const Case cases[] = {
        {"same epoch and time", base, start, true},
        {"last epoch in reach", base + std::numeric_limits<uint32_t>::max(), start, true},
        {"epoch 2^32 on", base + (uint64_t(1) << 32), start, false},
        {"earlier epoch", base - 1, start, false},
        {"9 hours on", base + 1, start + 0x7FFF, true},
        {"a second more", base + 1, start + 0x8000, false},
        {"clock stepped back", base + 1, start - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chunk.fits(pointAt(c.epoch, c.time)), c.fits);
    }
    for (size_t i = 0; i < TrackChunk::kMaxPoints; ++i) chunk.push(pointAt(base + i, start));
    EXPECT_TRUE(chunk.full());
    EXPECT_FALSE(chunk.fits(pointAt(base + 100, start)));
    // epochAt returns the whole epoch, base included, of the last point.
    EXPECT_EQ(chunk.epochAt(TrackChunk::kMaxPoints - 1), base + TrackChunk::kMaxPoints - 1);
}

TEST(TrackChunkTest, DecodedGroundSpeedsKeepWhatTheProfilePrints) {
    // Airborne velocities: the root of the sum of two squared whole knots, in
    // 1-knot steps and 4-knot steps (supersonic).
    for (int step : {1, 4}) {
        for (int east = 0; east <= 200; ++east) {
            for (int north = 0; north <= 200; ++north) {
                // With step 1 the speeds run up to about 283 knots, with step 4 up to about 1131.
                const double speed =
                    std::sqrt(double(step * east) * (step * east) + double(step * north) * (step * north));
                const double kept = TrackChunk::unpackSpeed(TrackChunk::packSpeed(speed));
                SCOPED_TRACE(std::to_string(east) + "," + std::to_string(north));
                expectSameReading(kept, speed);
                // The take-off speed is printed with 17 digits.
                if (speed > 115 && speed < 185) {
                    // Inside the band any approximation would change the printed digits, so the
                    // round trip must be exact there.
                    ASSERT_EQ(kept, speed);
                }
            }
        }
    }
    // Surface movement steps and speeds from elsewhere.
    for (double speed : {0.0, 0.125, 0.2708, 0.7083, 1.25, 1.75, 2.5, 19.5, 19.999, 20.0, 115.0, 115.5, 170.0, 175.0,
                         184.9, 185.0, 420.25, 5781.0, 1e9}) {
        // The list takes in the edges 20, 115 and 185 and values just below them; 1e9 is only
        // packed and unpacked, its reading not compared.
        SCOPED_TRACE(speed);
        const double kept = TrackChunk::unpackSpeed(TrackChunk::packSpeed(speed));
        if (speed < 1e6) expectSameReading(kept, speed);
    }
}

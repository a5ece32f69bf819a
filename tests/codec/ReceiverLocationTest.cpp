/*
 * Checks ReceiverLocation, which estimates the receiver's position from the positions it is fed.
 * It gives no position before the twentieth sample, then the mean latitude and the circular mean
 * of the longitudes, each logged once. Past a million samples the count is scaled down without
 * moving the mean, and a location fixed at construction ignores every sample.
 */
#include "codec/ReceiverLocation.h"

#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The twenty samples are ten at 34 and ten at 35, which average to 34.5. The longitudes are ten at
// -179 and ten at 179, which average on the circle to 180 or -180, hence the absolute value. A
// plain mean would give 0.
TEST(ReceiverLocationTest, GivesTheMeanFromTwentySamplesOn) {
    LogCapture log;
    ReceiverLocation location;
    for (int i = 0; i < 19; ++i) {
        // Around the antimeridian: the longitudes average on the circle.
        location.addSample(34.0 + (i % 2), i % 2 ? 179.0 : -179.0);
    }
    EXPECT_FALSE(location.position());
    EXPECT_EQ(log.count("The Coverage Area was determined"), 0u);

    location.addSample(35.0, 179.0);
    ASSERT_TRUE(location.position());
    EXPECT_DOUBLE_EQ(location.position()->latitude, 34.5);
    EXPECT_NEAR(std::abs(location.position()->longitude), 180.0, 1e-9);
    // A sample after the position exists must not log the determination again.
    location.addSample(35.0, 179.0);
    EXPECT_EQ(log.count("The Coverage Area was determined"), 1u);
    EXPECT_EQ(log.count("The Magnetic Declination was calculated"), 1u);
}

TEST(ReceiverLocationTest, RescaleAboveAMillionSamplesKeepsTheMean) {
    ReceiverLocation location;
    // Two alternating positions; the sample after a million makes the count odd.
    for (uint32_t i = 0; i < 1000000; ++i) {
        location.addSample(i % 2 ? 40.0 : 30.0, i % 2 ? 20.0 : 10.0);
    }
    location.addSample(50.0, 30.0);
    const double expectedLatitude = (500000 * 30.0 + 500000 * 40.0 + 50.0) / 1000001;
    // After the rescale the count reads 10000, yet the latitude still equals the mean of all
    // 1000001 samples.
    EXPECT_EQ(location.sampleCount(), 10000u);
    ASSERT_TRUE(location.position());
    EXPECT_DOUBLE_EQ(location.position()->latitude, expectedLatitude);

    // The longitude mean is the angle of the mean unit vector, also unchanged.
    const double pi = 3.14159265358979323846;
    double sines = 0, cosines = 0;
    for (double degrees : {10.0, 20.0}) {
        sines += 500000 * std::sin(degrees * pi / 180);
        cosines += 500000 * std::cos(degrees * pi / 180);
    }
    sines += std::sin(30.0 * pi / 180);
    cosines += std::cos(30.0 * pi / 180);
    EXPECT_NEAR(location.position()->longitude, std::atan2(sines, cosines) * 180 / pi, 1e-9);
}

TEST(ReceiverLocationTest, FixedLocationIgnoresSamples) {
    auto location = ReceiverLocation::fixedAt(34.7, 32.4);
    for (int i = 0; i < 30; ++i) location.addSample(10.0, 10.0);
    ASSERT_TRUE(location.position());
    EXPECT_EQ(location.position()->latitude, 34.7);
    EXPECT_EQ(location.position()->longitude, 32.4);
    EXPECT_EQ(location.sampleCount(), 0u);
}

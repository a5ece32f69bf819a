#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {

std::string printed(double value, int decimals) {
    char text[512];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string appended(double value, int decimals) {
    std::string out;
    appendFixed(out, value, decimals);
    return out;
}

}  // namespace

TEST(NumberText, FixedPointMatchesPrintfAtTheEdges) {
    const double values[] = {0.0,      -0.0,   0.05,     -0.05,       0.15,      2.5,          -2.5,      0.125,
                             1e-7,     -1e-7,  123.4567, -122.419416, 37.774929, 4294967295.5, 4e9,       1e15,
                             1e300,    -1e300, 5e-324,   0.0000005,   0.9999995, 999.95,       1e9 + 0.5, 0.45,
                             65535.35, -0.5,   0.5,      1.5,         0.375,     3.5};
    for (double value : values) {
        for (int decimals = 0; decimals <= 7; ++decimals) {
            EXPECT_EQ(appended(value, decimals), printed(value, decimals)) << value << " with " << decimals;
        }
    }
    EXPECT_EQ(appended(NAN, 1), printed(NAN, 1));
    EXPECT_EQ(appended(-INFINITY, 6), printed(-INFINITY, 6));
}

TEST(NumberText, FixedPointMatchesPrintfOnCoordinatesSpeedsAndNearTies) {
    std::mt19937_64 random(20261212);
    std::uniform_real_distribution<double> coordinate(-180.0, 180.0);
    std::uniform_real_distribution<double> speed(0.0, 2000.0);
    std::uniform_int_distribution<int> whole(-200000000, 200000000);
    for (int i = 0; i < 200000; ++i) {
        const int decimals = i % 7;
        const double a = coordinate(random);
        const double b = speed(random);
        // A decimal tie one place past the last digit, as near as a double gets.
        const double tie = (whole(random) + 0.5) / std::pow(10.0, decimals);
        for (double value : {a, b, tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300)}) {
            ASSERT_EQ(appended(value, decimals), printed(value, decimals)) << value << " with " << decimals;
        }
    }
}

/*
 * Checks appendFloatFixed, appendGeneral and appendFixed byte for byte against snprintf with the
 * same precision. It covers hand-picked edges and tens of thousands of random values from fixed
 * seeds, so a failure repeats on every run. Floats are checked at 0 to 9 decimals of %f, doubles
 * at 9 and 17 significant digits of %g, and appendFixed at 0 to 7 decimals on exact ties,
 * near-ties and their neighbouring doubles.
 */
#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The digits argument fills the * precision. The widest text here is -1e300 at 7 decimals, 310
// characters, which fits in 512 bytes.
std::string printed(const char* format, int digits, double value) {
    char text[512];
    std::snprintf(text, sizeof text, format, digits, value);
    return text;
}

// memcpy moves the raw bit pattern into a float, which a pointer cast could not do within the
// aliasing rules.
float fromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Floats of every size and sign: random bit patterns, values on the halfway
// points of the last decimal (x/64 is one at 5 decimals), the edges of the
// integer path, zeros, subnormals, infinities and nan.
std::vector<float> sampleFloats() {
    // 2147483520 is 2^31 - 128, the largest float below 2^31. 999999936 is 1e9 - 64, the float
    // just below 1e9, since floats there are 64 apart.
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1.0f / 64,
                                 -1.0f / 64,
                                 3.0f / 64,
                                 0.000005f,
                                 -0.000005f,
                                 0.5f,
                                 2.5f,
                                 -2.5f,
                                 34.6f,
                                 -180.0f,
                                 179.99999f,
                                 2147483520.0f,
                                 2147483648.0f,
                                 -2147483648.0f,
                                 1e9f,
                                 -1e9f,
                                 999999936.0f,
                                 1e-7f,
                                 -1e-7f,
                                 std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 -std::numeric_limits<float>::quiet_NaN()};
    // The step of 7 is coprime with 64, so the range still meets every fraction k/64. For example,
    // 1/64 = 0.015625 is an exact tie at 5 decimals.
    for (int k = -200 * 64; k <= 200 * 64; k += 7) values.push_back(float(k) / 64);
    // A fixed seed gives the same values on every run, so a failing value can be found again.
    std::mt19937 random(15);
    std::uniform_real_distribution<float> degrees(-180, 180);
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns reach every exponent, so huge, tiny and subnormal floats, infinities
        // and nans all appear.
        values.push_back(fromBits(uint32_t(random())));
        values.push_back(degrees(random));
    }
    return values;
}

}  // namespace

// Replies must keep the bytes that printf gave them.
TEST(NumberText, FloatFixedIsPrintfsFixed) {
    for (const float value : sampleFloats()) {
        for (int decimals = 0; decimals <= 9; ++decimals) {
            std::string text;
            appendFloatFixed(text, value, decimals);
            ASSERT_EQ(text, printed("%.*f", decimals, double(value))) << decimals << " decimals of " << value;
        }
    }
}

TEST(NumberText, GeneralIsPrintfsGeneral) {
    std::vector<double> values;
    for (const float value : sampleFloats()) values.push_back(double(value));
    std::mt19937_64 random(15);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    // These values cross the point where %g switches to exponent form. At 17 digits, 1e16 prints
    // in full while 1e17 and 99999999999999999.0 (stored as 1e17) take an exponent. At 9 digits,
    // 123456789 prints in full and 1234567890 does not.
    for (const double value : {0.1, 1e16, 1e17, 99999999999999999.0, 123456789.0, 1234567890.0, -4.5e-300}) {
        values.push_back(value);
    }
    for (const double value : values) {
        for (const int precision : {9, 17}) {
            std::string text;
            appendGeneral(text, value, precision);
            ASSERT_EQ(text, printed("%.*g", precision, value)) << precision << " digits of " << value;
        }
    }
}

namespace {

std::string appendedFixed(double value, int decimals) {
    std::string out;
    appendFixed(out, value, decimals);
    return out;
}

}  // namespace

TEST(NumberText, FixedPointMatchesPrintfAtTheEdges) {
    // The values 0.125, 2.5 and 0.375 are exact binary ties. 0.15, 0.45 and 999.95 are not exact,
    // so their rounding follows the stored double rather than the written decimal. 5e-324 is the
    // smallest subnormal, and 4294967295.5 lies just past 2^32 - 1.
    const double values[] = {0.0,      -0.0,   0.05,     -0.05,       0.15,      2.5,          -2.5,      0.125,
                             1e-7,     -1e-7,  123.4567, -122.419416, 37.774929, 4294967295.5, 4e9,       1e15,
                             1e300,    -1e300, 5e-324,   0.0000005,   0.9999995, 999.95,       1e9 + 0.5, 0.45,
                             65535.35, -0.5,   0.5,      1.5,         0.375,     3.5};
    for (double value : values) {
        for (int decimals = 0; decimals <= 7; ++decimals) {
            EXPECT_EQ(appendedFixed(value, decimals), printed("%.*f", decimals, value))
                << value << " with " << decimals;
        }
    }
    EXPECT_EQ(appendedFixed(NAN, 1), printed("%.*f", 1, NAN));
    EXPECT_EQ(appendedFixed(-INFINITY, 6), printed("%.*f", 6, -INFINITY));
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
        // Each nextafter moves one double from the tie, toward zero or away from it, so both
        // neighbours are checked as well.
        for (double value : {a, b, tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300)}) {
            ASSERT_EQ(appendedFixed(value, decimals), printed("%.*f", decimals, value))
                << value << " with " << decimals;
        }
    }
}

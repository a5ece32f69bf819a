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

std::string printed(const char* format, int digits, double value) {
    char text[512];
    std::snprintf(text, sizeof text, format, digits, value);
    return text;
}

float fromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Floats of every size and sign: random bit patterns, values on the halfway
// points of the last decimal (x/64 is one at 5 decimals), the edges of the
// integer path, zeros, subnormals, infinities and nan.
std::vector<float> sampleFloats() {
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
    for (int k = -200 * 64; k <= 200 * 64; k += 7) values.push_back(float(k) / 64);
    std::mt19937 random(15);
    std::uniform_real_distribution<float> degrees(-180, 180);
    for (int i = 0; i < 20000; ++i) {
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

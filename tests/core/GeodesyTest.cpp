/*
 * Tests the geodesy helpers. The declination grid holds tenths of a degree, one row per whole
 * latitude from -90 and one column per whole longitude from -180. magneticDeclination looks up the
 * cell of the truncated degree and returns 0 outside the grid or on non-finite input. Great-circle
 * distance and initial bearing are checked against worked values, edge cases included.
 */
#include "core/Geodesy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace {

// Row-major indexing: (0, 0) is row 90, column 180.
int32_t gridAt(int lat, int lon) {
    return declinationGrid[(lat + 90) * kDeclinationColumns + lon + 180];
}

std::string where(double lat, double lon) {
    return "(" + std::to_string(lat) + ", " + std::to_string(lon) + ")";
}

}  // namespace

TEST(GeodesyTest, DeclinationGridHoldsTheReferencePoints) {
    struct Case {
        int lat;
        int lon;
        int32_t tenths;
    };
    const Case cases[] = {
        {0, 0, -46},     {51, 0, 2},      {36, -115, 114}, {40, -74, -125},
        {-34, 151, 126}, {60, -60, -242}, {-90, 0, -308},  {90, 0, 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(where(c.lat, c.lon));
        EXPECT_EQ(gridAt(c.lat, c.lon), c.tenths);
        // The grid value in tenths divided by 10 must equal the function's result exactly, e.g.
        // 114 gives 11.4.
        EXPECT_EQ(magneticDeclination(c.lat, c.lon), c.tenths / 10.0);
    }
}

TEST(GeodesyTest, DeclinationGridIsOneWorld) {
    for (int lat = -90; lat <= 90; ++lat) {
        SCOPED_TRACE(lat);
        // The -180 and 180 columns are the same meridian, so they must agree in every row.
        EXPECT_EQ(gridAt(lat, -180), gridAt(lat, 180));
        EXPECT_EQ(magneticDeclination(lat, -180), magneticDeclination(lat, 180));
    }
    for (int32_t value : declinationGrid) {
        // Every entry stays within ±1799 tenths, that is under 180 degrees either way.
        ASSERT_GE(value, -1799);
        ASSERT_LE(value, 1799);
    }
    // At a pole every meridian points another way relative to the magnetic pole.
    for (int lat : {-90, 90}) {
        std::set<int32_t> values;
        for (int lon = -180; lon <= 180; ++lon) values.insert(gridAt(lat, lon));
        EXPECT_GT(values.size(), 300u) << lat;
    }
}

TEST(GeodesyTest, DeclinationLooksUpTheTruncatedDegree) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double lat;
        double lon;
        double expected;
    };
    const Case cases[] = {
        {0.5, 0.5, -4.6},       {-0.5, -0.5, -4.6},
        {-0.7, 0.7, -4.6},      {90.9, 0, 4.5},
        {-90.9, 0, -30.8},      {-89.5, 0, gridAt(-89, 0) / 10.0},
        {36.99, -115.99, 11.4}, {0, -180.9, gridAt(0, -180) / 10.0},
        {91, 0, 0.0},           {-91, 0, 0.0},
        {0, 181, 0.0},          {0, -181, 0.0},
        {nan, 0, 0.0},          {0, nan, 0.0},
        {inf, 0, 0.0},          {0, -inf, 0.0},
        {1e300, 0, 0.0},        {0, -1e300, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(where(c.lat, c.lon));
        EXPECT_EQ(magneticDeclination(c.lat, c.lon), c.expected);
    }
}

TEST(GeodesyTest, GreatCircleDistance) {
    struct Case {
        double lat1, lon1, lat2, lon2, metres;
    };
    const Case cases[] = {
        {0, 0, 0, 1, 111226.255},
        {0, 1, 0, 0, 111226.255},
        {0, 0, 0, 180, 20020725.955},
        {90, 0, -90, 0, 20020725.955},
        // Rounding pushes the haversine term past 1 here: still the half circumference.
        {-87.5, -180, 87.5, 0, 20020725.955},
        {51.5, -0.1, 51.5, -0.1, 0.0},
        {0, 179.5, 0, -179.5, 111226.255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(where(c.lat1, c.lon1) + " to " + where(c.lat2, c.lon2));
        EXPECT_NEAR(greatCircleDistance(c.lat1, c.lon1, c.lat2, c.lon2), c.metres, 0.0005);
    }
}

TEST(GeodesyTest, InitialBearing) {
    struct Case {
        double lat1, lon1, lat2, lon2, degrees;
    };
    const Case cases[] = {
        {0, 0, 0, 10, 90},
        {0, 0, -10, 0, 180},
        {0, 0, 0, -10, 270},
        {0, 0, 10, 0, 0},
        {0, 0, 0, 0, 0},
        {10, 20, 10, 20, 0},
        // Due south with a negative zero longitude difference: -180 comes out as 180.
        {0, 0, -10, -0.0, 180},
        {0, 0, 10, 10, 44.5615},
        {51, 0, 40, -74, 288.0819},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(where(c.lat1, c.lon1) + " to " + where(c.lat2, c.lon2));
        const double bearing = initialBearing(c.lat1, c.lon1, c.lat2, c.lon2);
        EXPECT_NEAR(bearing, c.degrees, 0.0001);
        // Every result, including due west at 270, must lie in [0, 360).
        EXPECT_GE(bearing, 0.0);
        EXPECT_LT(bearing, 360.0);
    }
}

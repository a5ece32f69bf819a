/*
 * Checks how GlobesAircraft merges the decoded Mode S records of one aircraft through update and
 * lays them out as numbered columns through writeLine(now, station, line). Each test builds
 * records with message and put, which set a value together with its presence bit, feeds them in
 * order, and reads the line back through globesColumns. That vector is indexed from zero, so
 * column n sits at index n - 1. Columns 1, 82, 83 and 84 hold the address, last receive time,
 * seconds left of a 60 s life and station. Columns 51 to 56 hold flags written as 0 or 1, and
 * columns 60 to 81 hold the age of each kind of message, empty until that kind is heard. Values
 * persist across updates, so a later message only replaces what it carries.
 */
#include "routing/GlobesAircraft.h"

#include "routing/GlobesTestSupport.h"

#include <functional>

namespace {

// Station name passed to every writeLine call; it comes back unchanged in column 84.
const std::string kStation = "XY1";

// Sets one field of a record with its presence bit.
template <typename T, typename V>
void put(ModesData& d, int field, T ModesData::*member, V value) {
    // Works through a pointer to member so one helper serves every field type. The value is
    // converted to the member's type before its presence bit is set.
    d.*member = T(value);
    d.set(field);
}

// A record of one message of aircraft 4CA123 heard at T0, with the fields the
// case fills in.
ModesData message(int df, const std::function<void(ModesData&)>& fill, int32_t time = kGlobesT0) {
    // Only df, address and receive time are set here. fill adds everything else, so a case with an
    // empty fill sends a record with no presence bits.
    ModesData d;
    d.df = df;
    d.address = 0x4CA123;
    d.receiveTime = time;
    fill(d);
    return d;
}

// Writes as seen at now, which defaults to T0, the receive time of most messages, so ages come out
// 0 unless a case moves one of them.
std::string lineOf(const GlobesAircraft& aircraft, uint32_t now = kGlobesT0) {
    std::string line;
    aircraft.writeLine(now, kStation, line);
    return line;
}

std::string columnOf(const GlobesAircraft& aircraft, int n) {
    // Column numbers are 1-based, as the layout counts them.
    return globesColumns(lineOf(aircraft))[n - 1];
}

// The columns that every line carries, for an aircraft last heard at T0.
std::map<int, std::string> alwaysColumns(uint32_t secondsLeft = 60) {
    // At age 0 the seconds-left column is 60; secondsLeft lets a caller shift it.
    std::map<int, std::string> columns{
        {1, "4CA123"}, {82, std::to_string(kGlobesT0)}, {83, std::to_string(secondsLeft)}, {84, kStation}};
    // The six flag columns are written as 0 even for an aircraft that set none.
    for (int n = 51; n <= 56; ++n) columns[n] = "0";
    return columns;
}

}  // namespace

// The frame is decoded for real at T0 - 7 and written at T0. The DF11 age column 63 reads 7, and
// column 83 reads 60 - 7 = 53. Column 5 takes the capability 5.
TEST(GlobesAircraftTest, AircraftHeardOnlyInShortSquittersFillsFewColumns) {
    // A real DF11 all-call reply, capability 5 (airborne).
    ModesDecoder decoder;
    GlobesAircraft aircraft;
    aircraft.update(*decodedFrame(decoder, "5D4690F9210E4F", kGlobesT0 - 7));
    std::string line;
    aircraft.writeLine(kGlobesT0, kStation, line);
    std::map<int, std::string> expected = {
        {1, "4690F9"}, {5, "5"}, {42, "0"}, {63, "7"}, {82, std::to_string(kGlobesT0 - 7)}, {83, "53"}, {84, kStation},
    };
    for (int n = 51; n <= 56; ++n) expected[n] = "0";
    expectGlobesColumns(line, expected);
}

TEST(GlobesAircraftTest, WritesEveryFieldColumnInItsFormat) {
    GlobesAircraft aircraft;
    aircraft.update(message(17, [](ModesData& d) {
        put(d, FieldCallsign, &ModesData::callsign, "ABC123");
        put(d, FieldCat, &ModesData::cat, 4);
        put(d, FieldCat2, &ModesData::cat2, 3);
        put(d, FieldFs, &ModesData::fs, 2);
        put(d, FieldCa, &ModesData::ca, 5);
        put(d, FieldDr, &ModesData::dr, 4);
        put(d, FieldUm, &ModesData::um, 9);
        put(d, FieldSquawk, &ModesData::squawk, 0x0012);
        put(d, FieldLat, &ModesData::lat, 34.5123456);
        put(d, FieldLon, &ModesData::lon, -0.25);
        put(d, FieldNic, &ModesData::nic, 8);
        put(d, FieldNucr, &ModesData::nucr, 1);
        put(d, FieldAltitude, &ModesData::altitude, 35000);
        put(d, FieldMbit, &ModesData::mbit, 0);
        put(d, FieldQbit, &ModesData::qbit, 1);
        put(d, FieldGnss, &ModesData::gnss, -125);
        put(d, FieldHae, &ModesData::hae, 77);
        put(d, FieldVsrc, &ModesData::vsrc, 1);
        put(d, FieldVr, &ModesData::vr, -1250);
        put(d, FieldHab, &ModesData::hab, true);
        put(d, FieldTt, &ModesData::tt, 123.4);
        put(d, FieldAst, &ModesData::ast, 1);
        put(d, FieldIas, &ModesData::ias, 250);
        put(d, FieldGs, &ModesData::gs, 451.2);
        put(d, FieldMcps, &ModesData::mcps, 2);
        put(d, FieldRa, &ModesData::ra, -2.6);
        put(d, FieldTr, &ModesData::tr, 0.4);
        put(d, FieldMcp, &ModesData::mcp, 350);
        put(d, FieldFms, &ModesData::fms, 360);
        put(d, FieldQnh, &ModesData::qnh, 1013);
        put(d, FieldFcu, &ModesData::fcu, 5);
        put(d, FieldPa, &ModesData::pa, true);
        put(d, FieldPs, &ModesData::ps, 3);
        put(d, FieldAcas, &ModesData::acas, false);
        put(d, FieldAlrt, &ModesData::alrt, true);
        put(d, FieldSpi, &ModesData::spi, false);
        put(d, FieldGr, &ModesData::gr, false);
        put(d, FieldIc, &ModesData::ic, 1);
        put(d, FieldSsc, &ModesData::ssc, true);
        put(d, FieldIfr, &ModesData::ifr, 1);
        put(d, FieldTs, &ModesData::ts, true);
        put(d, FieldRi, &ModesData::ri, 3);
        put(d, FieldCc, &ModesData::cc, true);
        put(d, FieldSl, &ModesData::sl, 6);
        put(d, FieldWdir, &ModesData::wdir, 275);
        put(d, FieldWspd, &ModesData::wspd, 42);
        put(d, FieldTemp, &ModesData::temp, -56.6);
        // Kept, never written.
        put(d, FieldCf, &ModesData::cf, 1);
        put(d, FieldIi, &ModesData::ii, 3);
        put(d, FieldCpr, &ModesData::cpr, true);
        put(d, FieldThdg, &ModesData::thdg, 90);
        put(d, FieldHrd, &ModesData::hrd, true);
    }));
    std::map<int, std::string> expected = alwaysColumns();
    const std::map<int, std::string> fields = {
        {2, "A3"},        {3, "ABC123"},     {4, "2"},     {5, "5"},    {6, "4"},      {7, "9"},      {8, "0012"},
        {9, "34.512346"}, {10, "-0.250000"}, {11, "8"},    {12, "1"},   {13, "F350"},  {14, "35000"}, {15, "0"},
        {16, "0"},        {17, "-125"},      {18, "77"},   {19, "1"},   {20, "-1250"}, {21, "-12"},   {22, "1"},
        {23, "123"},      {25, "1"},         {26, "250"},  {28, "451"}, {30, "2"},     {31, "-3"},    {32, "0"},
        {33, "350"},      {34, "360"},       {35, "1013"}, {36, "5"},   {37, "1"},     {38, "1"},     {39, "0"},
        {40, "1"},        {41, "0"},         {42, "0"},    {43, "1"},   {44, "1"},     {45, "1"},     {46, "1"},
        {47, "3"},        {48, "1"},         {49, "6"},    {50, "17"},  {57, "275"},   {58, "42"},    {59, "-57"},
    };
    // insert keeps existing keys, but the two maps share none, so the result is a plain union.
    expected.insert(fields.begin(), fields.end());
    expectGlobesColumns(lineOf(aircraft), expected);
}

// Column 13 shows a level. Below 5000 ft it is A and the altitude in hundreds cut toward zero:
// 4999 gives A049, -1000 gives A-010, -50 gives A000. From 5000 ft it is F and the flight level,
// so 100000 gives F1000. On the ground it is G whatever the altitude, and it is empty without an
// altitude. Column 21 is the vertical rate in hundreds cut toward zero, with + on a positive
// result: 150 gives +1, while 50 and -99 give 0.
TEST(GlobesAircraftTest, CategoryLevelAndVerticalRateColumns) {
    struct Case {
        const char* name;
        std::function<void(ModesData&)> fill;
        int column;
        const char* text;
    };
    // Column 2 pairs a letter from cat with the cat2 digit (4 and 3 give A3, 1 and 7 give D7).
    // cat2 missing or 0 gives a dash, and cat 0 leaves the column empty.
    const Case cases[] = {
        {"CAT 4, CAT2 3",
         [](ModesData& d) {
             put(d, FieldCat, &ModesData::cat, 4);
             put(d, FieldCat2, &ModesData::cat2, 3);
         },
         2, "A3"},
        {"CAT 4 alone", [](ModesData& d) { put(d, FieldCat, &ModesData::cat, 4); }, 2, "A-"},
        {"CAT 1, CAT2 7",
         [](ModesData& d) {
             put(d, FieldCat, &ModesData::cat, 1);
             put(d, FieldCat2, &ModesData::cat2, 7);
         },
         2, "D7"},
        {"CAT 2, CAT2 0",
         [](ModesData& d) {
             put(d, FieldCat, &ModesData::cat, 2);
             put(d, FieldCat2, &ModesData::cat2, 0);
         },
         2, "C-"},
        {"CAT 0",
         [](ModesData& d) {
             put(d, FieldCat, &ModesData::cat, 0);
             put(d, FieldCat2, &ModesData::cat2, 3);
         },
         2, ""},
        {"4500 ft", [](ModesData& d) { put(d, FieldAltitude, &ModesData::altitude, 4500); }, 13, "A045"},
        {"4999 ft", [](ModesData& d) { put(d, FieldAltitude, &ModesData::altitude, 4999); }, 13, "A049"},
        {"5000 ft", [](ModesData& d) { put(d, FieldAltitude, &ModesData::altitude, 5000); }, 13, "F050"},
        {"35000 ft", [](ModesData& d) { put(d, FieldAltitude, &ModesData::altitude, 35000); }, 13, "F350"},
        {"100000 ft", [](ModesData& d) { put(d, FieldAltitude, &ModesData::altitude, 100000); }, 13, "F1000"},
        {"-1000 ft", [](ModesData& d) { put(d, FieldAltitude, &ModesData::altitude, -1000); }, 13, "A-010"},
        {"-50 ft", [](ModesData& d) { put(d, FieldAltitude, &ModesData::altitude, -50); }, 13, "A000"},
        {"on the ground",
         [](ModesData& d) {
             put(d, FieldAltitude, &ModesData::altitude, 1200);
             put(d, FieldGr, &ModesData::gr, true);
         },
         13, "G"},
        {"airborne without altitude", [](ModesData& d) { put(d, FieldGr, &ModesData::gr, false); }, 13, ""},
        {"VR -1250", [](ModesData& d) { put(d, FieldVr, &ModesData::vr, -1250); }, 21, "-12"},
        {"VR 50", [](ModesData& d) { put(d, FieldVr, &ModesData::vr, 50); }, 21, "0"},
        {"VR -99", [](ModesData& d) { put(d, FieldVr, &ModesData::vr, -99); }, 21, "0"},
        {"VR 150", [](ModesData& d) { put(d, FieldVr, &ModesData::vr, 150); }, 21, "+1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GlobesAircraft aircraft;
        // Each case starts from a fresh aircraft, so only that case's fields can reach the column.
        aircraft.update(message(17, c.fill));
        EXPECT_EQ(columnOf(aircraft, c.column), c.text);
    }
}

// Each case is heard at T0 - 3, so only its age column reads 3 and the rest of 60 to 81 stay
// empty. DF0, 4, 5, 11 and 16 take 60 to 64. Airborne even and odd positions take 65 and 66,
// identification 67, surface even and odd 68 and 69, and velocity 70. Types 28, 30 and 31 take 71
// to 73. DF20 and DF21 take 74 to 77 and 78 to 81 for BDS 2,0, 4,0, 5,0 and 6,0.
TEST(GlobesAircraftTest, RecordsWhenEachKindOfMessageWasHeard) {
    struct Case {
        const char* name;
        int df;
        std::function<void(ModesData&)> fill;
        int ageColumn;
        int flagColumn;
    };
    // Sets only the type code, with no presence bit. An airborne type without FieldCpr marks no
    // age column.
    const auto typeCode = [](int tc) { return [tc](ModesData& d) { d.typeCode = tc; }; };
    // The odd argument becomes the CPR value with its presence bit, which picks the even or odd
    // column.
    const auto position = [](int tc, bool odd) {
        return [tc, odd](ModesData& d) {
            d.typeCode = tc;
            put(d, FieldCpr, &ModesData::cpr, odd);
        };
    };
    // Marks only a presence bit; these cases need no value to place the message.
    const auto mark = [](int field) { return [field](ModesData& d) { d.set(field); }; };
    const auto marks = [](int first, int second) {
        return [=](ModesData& d) {
            d.set(first);
            d.set(second);
        };
    };
    // BDS 4,0, 5,0 and 6,0 set flags 51, 52 and 53 from either DF20 or DF21, and ES types 31, 30
    // and 28 set 54, 55 and 56. When BDS 2,0 and 4,0 are both marked, the message counts as 2,0
    // only and sets no flag. BDS 4,4 and DF24 mark no column.
    const Case cases[] = {
        {"DF0", 0, mark(FieldAltitude), 60, 0},
        {"DF4", 4, mark(FieldFs), 61, 0},
        {"DF5", 5, mark(FieldSquawk), 62, 0},
        {"DF11", 11, mark(FieldCa), 63, 0},
        {"DF16", 16, mark(FieldSl), 64, 0},
        {"airborne even", 17, position(11, false), 65, 0},
        {"airborne odd, GNSS height", 18, position(20, true), 66, 0},
        {"airborne without CPR", 17, typeCode(11), 0, 0},
        {"identification", 17, typeCode(4), 67, 0},
        {"surface even", 17, position(6, false), 68, 0},
        {"surface odd", 19, position(8, true), 69, 0},
        {"airborne velocity", 17, typeCode(19), 70, 0},
        {"ES type 28", 17, [](ModesData& d) { put(d, FieldBds61, &ModesData::typeCode, 28); }, 71, 56},
        {"ES type 30", 17, [](ModesData& d) { put(d, FieldFmt30, &ModesData::typeCode, 30); }, 72, 55},
        {"ES type 31", 17, [](ModesData& d) { put(d, FieldBds65, &ModesData::typeCode, 31); }, 73, 54},
        {"DF20 2,0", 20, mark(FieldBds20), 74, 0},
        {"DF20 4,0", 20, mark(FieldBds40), 75, 51},
        {"DF20 5,0", 20, mark(FieldBds50), 76, 52},
        {"DF20 6,0", 20, mark(FieldBds60), 77, 53},
        {"DF20 2,0 before 4,0", 20, marks(FieldBds20, FieldBds40), 74, 0},
        {"DF21 2,0", 21, mark(FieldBds20), 78, 0},
        {"DF21 4,0", 21, mark(FieldBds40), 79, 51},
        {"DF21 5,0", 21, mark(FieldBds50), 80, 52},
        {"DF21 6,0", 21, mark(FieldBds60), 81, 53},
        {"DF20 4,4", 20, mark(FieldBds44), 0, 0},
        {"DF24", 24, mark(FieldBds20), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GlobesAircraft aircraft;
        aircraft.update(message(c.df, c.fill, kGlobesT0 - 3));
        const std::vector<std::string> columns = globesColumns(lineOf(aircraft));
        for (int n = 60; n <= 81; ++n) EXPECT_EQ(columns[n - 1], n == c.ageColumn ? "3" : "") << "column " << n;
        for (int n = 51; n <= 56; ++n) EXPECT_EQ(columns[n - 1], n == c.flagColumn ? "1" : "0") << "column " << n;
        // Column 50 holds the DF only for extended squitters, DF 17 to 19, and is empty otherwise.
        EXPECT_EQ(columns[49], c.df >= 17 && c.df <= 19 ? std::to_string(c.df) : "");
    }
}

// Three messages of different kinds merge into one record, and each column keeps the last value
// that carried it. Ages are measured per kind from T0 (30, 10 and 2 s), and column 83 is 60 minus
// the latest age, 58.
TEST(GlobesAircraftTest, MergesMessagesAndKeepsFlagsAndAges) {
    GlobesAircraft aircraft;
    aircraft.update(message(
        20,
        [](ModesData& d) {
            d.set(FieldBds40);
            put(d, FieldMcp, &ModesData::mcp, 350);
        },
        kGlobesT0 - 30));
    aircraft.update(message(
        17,
        [](ModesData& d) {
            d.typeCode = 4;
            put(d, FieldCallsign, &ModesData::callsign, "XYZ");
        },
        kGlobesT0 - 10));
    aircraft.update(message(
        4, [](ModesData& d) { put(d, FieldAltitude, &ModesData::altitude, 2000); }, kGlobesT0 - 2));
    const std::vector<std::string> columns = globesColumns(lineOf(aircraft));
    EXPECT_EQ(columns[2], "XYZ");
    EXPECT_EQ(columns[32], "350");
    EXPECT_EQ(columns[12], "A020");
    EXPECT_EQ(columns[49], "17");  // the last extended squitter's DF stays
    EXPECT_EQ(columns[50], "1");   // BDS 4,0 heard once, flagged for good
    EXPECT_EQ(columns[74], "30");
    EXPECT_EQ(columns[66], "10");
    EXPECT_EQ(columns[60], "2");
    EXPECT_EQ(columns[81], std::to_string(kGlobesT0 - 2));
    EXPECT_EQ(columns[82], "58");
}

TEST(GlobesAircraftTest, AgesSaturateWhenTheClockSteppedBack) {
    GlobesAircraft aircraft;
    aircraft.update(message(11, [](ModesData& d) { put(d, FieldCa, &ModesData::ca, 5); }));
    // Heard at T0 but written at T0 - 1, so the age is clamped at 0 instead of wrapping, and the
    // seconds left stay at 60.
    const std::vector<std::string> columns = globesColumns(lineOf(aircraft, kGlobesT0 - 1));
    EXPECT_EQ(columns[62], "0");
    EXPECT_EQ(columns[82], "60");
    EXPECT_EQ(aircraft.age(kGlobesT0 - 1), 0u);
    // At T0 + 59 the age is 59, leaving one second of the 60 s life.
    EXPECT_EQ(aircraft.age(kGlobesT0 + 59), 59u);
}

TEST(GlobesAircraftTest, TrueHeadingAddsTheDeclinationUnlessReferredToTrueNorth) {
    struct Case {
        const char* name;
        std::function<void(ModesData&)> fill;
        const char* heading;
    };
    // The declination at (0, 0) is -4.6 degrees.
    const auto placed = [](ModesData& d) {
        put(d, FieldLat, &ModesData::lat, 0.5);
        put(d, FieldLon, &ModesData::lon, 0.5);
    };
    // Heading 2 plus the -4.6 declination is -2.6, which wraps to 357.4 and is written 357. The
    // declination is applied when hrd is true or absent, and skipped when hrd is false or no
    // position is known.
    const Case cases[] = {
        {"magnetic, with position", placed, "357"},
        {"HRD 1, with position",
         [&](ModesData& d) {
             placed(d);
             put(d, FieldHrd, &ModesData::hrd, true);
         },
         "357"},
        {"true north",
         [&](ModesData& d) {
             placed(d);
             put(d, FieldHrd, &ModesData::hrd, false);
         },
         "2"},
        {"no position", [](ModesData&) {}, "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GlobesAircraft aircraft;
        aircraft.update(message(17, c.fill));
        // The heading arrives in a separate message, so the position and hrd used for it are those
        // kept from the first update.
        aircraft.update(message(17, [](ModesData& d) { put(d, FieldHdg, &ModesData::hdg, 2); }));
        EXPECT_EQ(columnOf(aircraft, 24), c.heading);
    }
}

TEST(GlobesAircraftTest, FlyingNorthNeverFreezesTrackAndHeading) {
    GlobesAircraft aircraft;
    // Alternates 1.4 and 359 degrees, 2.4 degrees apart across north. Every line must show the
    // latest value, so neither is held as an implausible jump. ASSERT stops at the first bad step
    // and reports i.
    for (int i = 0; i < 30; ++i) {
        const double angle = i % 2 ? 359.0 : 1.4;
        aircraft.update(message(17, [&](ModesData& d) {
            d.typeCode = 19;
            put(d, FieldTt, &ModesData::tt, angle);
            put(d, FieldHdg, &ModesData::hdg, angle);
        }));
        const std::vector<std::string> columns = globesColumns(lineOf(aircraft));
        ASSERT_EQ(columns[22], i % 2 ? "359" : "1") << i;
        ASSERT_EQ(columns[23], i % 2 ? "359" : "1") << i;
    }
}

TEST(GlobesAircraftTest, FiltersHoldTheLastPlausibleValue) {
    GlobesAircraft aircraft;
    // Ten steady messages at 400 kt and 90 degrees are followed by one that jumps 41 kt and 21
    // degrees, and both columns keep 400 and 90.
    for (int i = 0; i < 10; ++i) {
        aircraft.update(message(20, [](ModesData& d) {
            d.set(FieldBds50);
            put(d, FieldTas, &ModesData::tas, 400);
            put(d, FieldTt, &ModesData::tt, 90);
        }));
    }
    aircraft.update(message(20, [](ModesData& d) {
        d.set(FieldBds50);
        put(d, FieldTas, &ModesData::tas, 441);
        put(d, FieldTt, &ModesData::tt, 111);
    }));
    EXPECT_EQ(columnOf(aircraft, 27), "400");
    EXPECT_EQ(columnOf(aircraft, 23), "90");
}

TEST(GlobesAircraftTest, DerivesTemperatureAndWind) {
    struct Case {
        const char* name;
        int tas;
        int mach;
        double gs;
        double track;
        double heading;
        const char* temperature;
        const char* windDirection;
        const char* windSpeed;
    };
    // At mach 780, 498 kt gives about -4.8 C and 400 kt about -100 C, and both are written empty.
    // 470 kt gives -34.13, written -34. At mach 700, 400 kt gives about -58.2 and 420 kt about
    // -36.2. With equal air and ground vectors the wind columns stay empty. Wind speed is cut,
    // 69.7 to 69 and 34.9 to 34.
    const Case cases[] = {
        // (450000 / 30400.5)^2 - 273.15 = -54.04; no wind: air and ground move alike.
        {"cruise, calm", 450, 780, 450, 90, 90, "-54", "", ""},
        {"too warm", 498, 780, 498, 90, 90, "", "", ""},
        {"too cold", 400, 780, 400, 90, 90, "", "", ""},
        // Head wind: 50 kt from the east while flying east.
        {"head wind", 470, 780, 420, 90, 90, "-34", "90", "50"},
        // Heading 10 over a track of 0: 800 sin 5 = 69.7 kt from 95 degrees.
        {"cross wind", 400, 700, 400, 0, 10, "-58", "95", "69"},
        // The same geometry across north: 34.9 kt from 55 degrees.
        {"across north", 420, 700, 400, 358, 2, "-36", "55", "34"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GlobesAircraft aircraft;
        // Mach and heading come from a BDS 6,0 message, and speeds and track from BDS 5,0. The
        // derived columns are read after both have merged.
        aircraft.update(message(20, [&](ModesData& d) {
            d.set(FieldBds60);
            put(d, FieldMach, &ModesData::mach, c.mach);
            put(d, FieldHdg, &ModesData::hdg, c.heading);
        }));
        aircraft.update(message(20, [&](ModesData& d) {
            d.set(FieldBds50);
            put(d, FieldTas, &ModesData::tas, c.tas);
            put(d, FieldTt, &ModesData::tt, c.track);
            put(d, FieldGs, &ModesData::gs, c.gs);
        }));
        // Indices 56, 57 and 58 are columns 57 wind direction, 58 wind speed and 59 temperature.
        const std::vector<std::string> columns = globesColumns(lineOf(aircraft));
        EXPECT_EQ(columns[58], c.temperature);
        EXPECT_EQ(columns[56], c.windDirection);
        EXPECT_EQ(columns[57], c.windSpeed);
    }
}

// Reported values win. Wind direction 300 from the BDS 4,4 message stays, and the second message's
// own temperature and wind speed replace the earlier ones. Deriving would instead have given about
// -54 C and no wind.
TEST(GlobesAircraftTest, ReportedWindAndTemperatureAreNotRecomputed) {
    GlobesAircraft aircraft;
    aircraft.update(message(20, [](ModesData& d) {
        d.set(FieldBds44);
        put(d, FieldWdir, &ModesData::wdir, 300);
        put(d, FieldWspd, &ModesData::wspd, 20);
        put(d, FieldTemp, &ModesData::temp, -40.25);
    }));
    aircraft.update(message(20, [](ModesData& d) {
        d.set(FieldBds60);
        put(d, FieldMach, &ModesData::mach, 780);
        put(d, FieldHdg, &ModesData::hdg, 90);
        put(d, FieldTas, &ModesData::tas, 450);
        put(d, FieldTt, &ModesData::tt, 90);
        put(d, FieldGs, &ModesData::gs, 450);
        // Reported again with the message: nothing is derived from it.
        put(d, FieldTemp, &ModesData::temp, -41);
        put(d, FieldWspd, &ModesData::wspd, 21);
    }));
    const std::vector<std::string> columns = globesColumns(lineOf(aircraft));
    EXPECT_EQ(columns[56], "300");
    EXPECT_EQ(columns[57], "21");
    EXPECT_EQ(columns[58], "-41");
}

// With a position at (0.5, 0.5), the magnetic heading 94.6 is corrected by the declination, logged
// in radians (-0.0802851 is -4.6 degrees). The result is the HDG 90 that the wind lines use. The
// temperature line carries -34.13 unrounded, and wind speed and direction are logged as separate
// lines in the order expected.
TEST(GlobesAircraftTest, LogsTheDerivedValuesAtDebugLevel) {
    LogCapture log;
    GlobesAircraft aircraft;
    aircraft.update(message(17, [](ModesData& d) {
        put(d, FieldLat, &ModesData::lat, 0.5);
        put(d, FieldLon, &ModesData::lon, 0.5);
    }));
    aircraft.update(message(20, [](ModesData& d) {
        d.set(FieldBds60);
        put(d, FieldMach, &ModesData::mach, 780);
        put(d, FieldHdg, &ModesData::hdg, 94.6);
    }));
    aircraft.update(message(20, [](ModesData& d) {
        d.set(FieldBds50);
        put(d, FieldTas, &ModesData::tas, 470);
        put(d, FieldTt, &ModesData::tt, 90);
        put(d, FieldGs, &ModesData::gs, 420);
    }));
    const std::vector<std::string> expected = {
        "ICAO 4CA123: HDG 94.6 MagneticDeclination -0.0802851",
        "ICAO 4CA123: TAS 470 MACH 780 TEMPC -34.13",
        "ICAO 4CA123: GS 420 TAS 470 TT 90 HDG 90 WSPD 50",
        "ICAO 4CA123: GS 420 TAS 470 TT 90 HDG 90 WDIR 90",
    };
    EXPECT_EQ(log.lines(), expected);
}

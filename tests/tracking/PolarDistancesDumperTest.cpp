/*
 * Tests the writer and reader of the per-degree range file. PolarDistancesDumper writes a
 * DegreeRangeTable of 360 lat, lon and maxRange values as JSON under polarDistances, each number
 * as a six-decimal string. It writes either on request through dump or from a repeating timer on
 * the io_context. loadPolarDistances reads such a file back, takes only what fits the table and
 * turns unusable values into 0; on an unreadable file it throws and leaves the table untouched.
 */
#include "tracking/PolarDistancesDumper.h"

#include "core/LogCapture.h"
#include "tracking/TrackingTestSupport.h"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The file as the property-tree writer lays it out: 4 spaces per level, one
// value per line.
std::string expectedFile(const DegreeRangeTable& table) {
    // The layout indents four spaces per level and puts each value on its own line; the last of
    // the 360 triples has no trailing comma.
    std::string text = "{\n    \"polarDistances\": [\n";
    for (int k = 0; k < 360; ++k) {
        text += "        [\n";
        text += "            \"" + fixedText(table.lat[k]) + "\",\n";
        text += "            \"" + fixedText(table.lon[k]) + "\",\n";
        text += "            \"" + fixedText(table.maxRange[k]) + "\"\n";
        text += k == 359 ? "        ]\n" : "        ],\n";
    }
    text += "    ]\n}\n";
    return text;
}

// Joins count copies of element with commas, used to pad a file up to a chosen degree.
std::string elements(int count, const std::string& element) {
    std::string text;
    for (int k = 0; k < count; ++k) {
        text += (k ? "," : "") + element;
    }
    return text;
}

// {"a":{"a":...1...}} with `levels` objects.
std::string nestedObjects(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "{\"a\":";
    return text + "1" + std::string(size_t(levels), '}');
}

struct PolarDistancesDumperTest : ::testing::Test {
    TempDir dir;
    boost::asio::io_context io;
    DegreeRangeTable table;
    std::string path = dir.file("distances.json");
};

TEST_F(PolarDistancesDumperTest, WritesTheIndentedLayoutWithSixDecimalsAndReadsItBack) {
    table.lat[0] = 34.5f;
    table.lon[0] = -32.25f;
    // The float nearest this value prints as 120.123459 with six decimals, which the text check
    // below expects.
    table.maxRange[0] = 120.123456789f;
    table.lat[359] = 1e-7f;  // rounds to 0.000000
    table.maxRange[359] = 0.0000005f;
    PolarDistancesDumper dumper(io, table, path);
    ASSERT_TRUE(dumper.dump());
    EXPECT_EQ(readFile(path), expectedFile(table));
    EXPECT_NE(readFile(path).find("\"34.500000\",\n            \"-32.250000\",\n            \"120.123459\""),
              std::string::npos);

    DegreeRangeTable loaded;
    loadPolarDistances(path, loaded);
    EXPECT_FLOAT_EQ(loaded.lat[0], 34.5f);
    EXPECT_FLOAT_EQ(loaded.lon[0], -32.25f);
    EXPECT_NEAR(loaded.maxRange[0], 120.123459f, 1e-5);
    // Degrees that were never set still read 0 after the round trip.
    EXPECT_EQ(loaded.maxRange[1], 0.0f);
}

TEST_F(PolarDistancesDumperTest, LoadsWhatFitsTheTableAndNothingThatIsNotARange) {
    struct Case {
        const char* what;
        std::string file;
        int degree;
        float lat, lon, range;
    };
    // Fields are the description, the file text, the degree checked and the expected lat, lon and
    // range. A negative latitude or longitude loads as given, but a negative range becomes 0. In
    // the last case 359 zero triples fill degrees 0 to 358, [1,2,3] lands on 359, and [9,9,9]
    // would be a 361st element, so it is dropped.
    const Case cases[] = {
        {"fewer elements: the rest stay as they were", R"({"polarDistances":[["1","2","3"]]})", 0, 1, 2, 3},
        {"fewer elements, a later degree", R"({"polarDistances":[["1","2","3"]]})", 1, 7, 7, 7},
        {"not a number loads as 0", R"({"polarDistances":[["abc","2","x"]]})", 0, 0, 2, 0},
        {"nan and inf load as 0", R"({"polarDistances":[["nan","inf","-inf"]]})", 0, 0, 0, 0},
        {"a negative range loads as 0", R"({"polarDistances":[["-33.5","-70.25","-5"]]})", 0, -33.5f, -70.25f, 0},
        {"values past the third are ignored", R"({"polarDistances":[["1","2","3","4","5"]]})", 0, 1, 2, 3},
        {"missing values are 0", R"({"polarDistances":[["1"]]})", 0, 1, 0, 0},
        {"elements past 360 are ignored",
         R"({"polarDistances":[)" + elements(359, R"(["0","0","0"])") + R"(,["1","2","3"],["9","9","9"]]})", 359, 1, 2,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, c.file);
        DegreeRangeTable loaded;
        // Every entry starts at 7, so an entry the load did not touch still reads 7 while a loaded
        // zero reads 0.
        loaded.lat.fill(7);
        loaded.lon.fill(7);
        loaded.maxRange.fill(7);
        ASSERT_NO_THROW(loadPolarDistances(path, loaded));
        EXPECT_EQ(loaded.lat[c.degree], c.lat);
        EXPECT_EQ(loaded.lon[c.degree], c.lon);
        EXPECT_EQ(loaded.maxRange[c.degree], c.range);
    }
}

TEST_F(PolarDistancesDumperTest, AFileThatCannotBeReadThrowsAndLeavesTheTable) {
    struct Case {
        const char* what;
        bool exists;
        std::string file;
        const char* messageStart;
    };
    // The guard case nests the object and 64 arrays, 65 levels. In the objects case, the outer
    // object, 40 arrays and 30 objects reach 71 levels.
    const Case cases[] = {
        {"no file", false, "", "unable to load distances.json"},
        {"not JSON", true, "{\"polarDistances\": [", "unable to load distances.json: "},
        {"no polarDistances", true, "{\"other\": []}", "No such node (polarDistances)"},
        // The parser would recurse once per level, down to a stack overflow.
        {"100,000 levels deep", true, std::string(100000, '['), "unable to load distances.json: nested deeper than 64"},
        {"one level past the guard", true, "{\"polarDistances\": " + std::string(64, '[') + std::string(64, ']') + "}",
         "unable to load distances.json: nested deeper than 64"},
        {"objects count as levels", true,
         "{\"polarDistances\": " + std::string(40, '[') + nestedObjects(30) + std::string(40, ']') + "}",
         "unable to load distances.json: nested deeper than 64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no file, so the "no file" case really finds none.
        std::remove(path.c_str());
        if (c.exists) {
            writeFile(path, c.file);
        }
        DegreeRangeTable loaded;
        // This value must survive every failed load, showing that a failed load leaves the table
        // as it was.
        loaded.maxRange[3] = 42;
        try {
            loadPolarDistances(path, loaded);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            // rfind at position 0 checks that the message starts with messageStart; the next line
            // requires that the full path never appears in it, only the file name.
            EXPECT_EQ(std::string(error.what()).rfind(c.messageStart, 0), 0u) << error.what();
            EXPECT_EQ(std::string(error.what()).find(path), std::string::npos);
        }
        EXPECT_EQ(loaded.maxRange[3], 42.0f);
    }
}

TEST_F(PolarDistancesDumperTest, NestingUpToTheGuardIsRead) {
    // 64 levels: the object and 63 arrays. Brackets inside strings do not count.
    writeFile(path,
              "{\"polarDistances\": [[\"1\",\"2\",\"[[[[\"]," + std::string(61, '[') + std::string(61, ']') + "]}");
    DegreeRangeTable loaded;
    ASSERT_NO_THROW(loadPolarDistances(path, loaded));
    // The bracket string sits in the third slot, the range, so lat and lon are what the check
    // reads.
    EXPECT_EQ(loaded.lat[0], 1.0f);
    EXPECT_EQ(loaded.lon[0], 2.0f);
}

TEST_F(PolarDistancesDumperTest, AFailedWriteKeepsTheOldFileAndIsLogged) {
    LogCapture log;
    table.maxRange[10] = 5;
    writeFile(path, "old ranges");
    // A folder where the temporary file should go makes the write fail.
    ASSERT_EQ(std::system(("mkdir '" + path + ".tmp'").c_str()), 0);
    PolarDistancesDumper dumper(io, table, path);
    EXPECT_FALSE(dumper.dump());
    // The old content survives because the new file is written to the .tmp path first, and that
    // step already fails.
    EXPECT_EQ(readFile(path), "old ranges");
    EXPECT_EQ(log.count("unable to dump polar distances to file"), 1u);
}

TEST_F(PolarDistancesDumperTest, DumpsEveryPeriodUntilCancelled) {
    LogCapture log;
    // The last argument is the dump period; 1000 microseconds lets the first timer expire at once.
    PolarDistancesDumper dumper(io, table, path, std::chrono::microseconds(1000));
    dumper.start();
    // run_one runs only the first timer handler, which writes the file.
    io.run_one();
    EXPECT_EQ(readFile(path), expectedFile(table));
    std::remove(path.c_str());
    dumper.cancel();
    // run drains the cancelled handler, which logs the cancellation once and writes nothing, so
    // the removed file is not recreated.
    io.run();
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(log.count("PolarDistancesDumper::timerHandler(): Operation canceled"), 1u);
}

}  // namespace

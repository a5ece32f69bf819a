/*
 * Tests StatisticsHub, which takes decoded messages through handleMessage and keeps named
 * counters, per-format and type-code counts, hourly and weekly charts, an aircraft table, range
 * bands, a distance histogram and the farthest position per degree. Time comes from an injected
 * clock that reads the fixture's `now`, so tests step time by assigning to it. With a receiver
 * position, start loads the distances file or replaces a missing or bad one, stop writes the
 * measured ranges back, and a periodic dump on the io_context writes them in between. Every test
 * builds a fresh hub through make.
 */
#include "tracking/StatisticsHub.h"

#include "core/LogCapture.h"
#include "codec/Message.h"
#include "tracking/TrackingTestSupport.h"

#include <boost/asio/io_context.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

namespace {

// The receiver used when a test asks for a located hub; fed positions are placed relative to it.
constexpr double kReceiverLat = 34.70;
constexpr double kReceiverLon = 33.00;

struct StatisticsHubTest : ::testing::Test {
    boost::asio::io_context io;
    TempDir dir;
    int64_t now = kFeb10 + 12 * 3600;
    std::unique_ptr<StatisticsHub> hub;

    // metric chooses kilometres over nautical miles for distances and bins. located sets the
    // receiver, without which no ranges are measured.
    StatisticsSettings settings(bool metric, bool located) {
        StatisticsSettings s;
        s.metric = metric;
        if (located) {
            s.receiver = ReceiverLocation::Position{kReceiverLat, kReceiverLon};
        }
        s.distancesFile = dir.file("distances.json");
        return s;
    }
    void make(StatisticsSettings s) {
        // The clock lambda captures this. hub is declared after io and dir, so it is destroyed
        // before them.
        hub = std::make_unique<StatisticsHub>(io, std::move(s), [this] { return at(now); });
    }
    // Each message arrives with a fresh empty Message, so only the decoded data drives the counts.
    void feed(const boost::shared_ptr<ModesData>& data) { hub->handleMessage(boost::make_shared<Message>(), data); }
    // A position `distance` (km with metric, NM without) away at `bearing`.
    void feedPosition(double bearing, double distance, bool metric) {
        double lat = 0;
        double lon = 0;
        // destination takes metres. Kilometres are multiplied by 1000, and nautical miles are
        // divided by 0.0005399568 nautical miles per metre, so 75 NM becomes about 138900 m.
        destination(kReceiverLat, kReceiverLon, bearing, metric ? distance * 1000 : distance / 0.0005399568, lat, lon);
        feed(positioned(decoded(17, 0x4CA123, now, 11), lat, lon));
    }
    std::map<std::string, uint64_t> counters() const {
        std::map<std::string, uint64_t> out;
        for (int id = 0; id < StatisticsHub::kCounterCount; ++id) {
            // A counter never added to has no value and is left out, so an empty map means nothing
            // was counted.
            if (auto value = hub->counter(id)) {
                out[StatisticsHub::counterName(id)] = *value;
            }
        }
        return out;
    }
};

TEST_F(StatisticsHubTest, ClassifiesEveryMessageByFormatAndTypeCode) {
    using Counts = std::map<std::string, uint64_t>;
    struct Case {
        int32_t df;
        int32_t typeCode;
        Counts expected;
    };
    // Format 18 counts as MLAT and not as ADS-B. Type codes 25 and 30 fall to ADSB_NONE. Format 1
    // counts only as a Mode S message, of neither length.
    const Case cases[] = {
        {18, 11, {{"TOTAL_MSG", 1}, {"MLAT_MSG", 1}}},
        {17, 19, {{"TOTAL_MSG", 1}, {"ADSB_MSG", 1}, {"ADSB_SPEED", 1}}},
        {17, 25, {{"TOTAL_MSG", 1}, {"ADSB_MSG", 1}, {"ADSB_NONE", 1}}},
        {17, 0, {{"TOTAL_MSG", 1}, {"ADSB_MSG", 1}, {"ADSB_NOPOSITION", 1}}},
        {17, 4, {{"TOTAL_MSG", 1}, {"ADSB_MSG", 1}, {"ADSB_IDENT", 1}}},
        {17, 8, {{"TOTAL_MSG", 1}, {"ADSB_MSG", 1}, {"ADSB_SPOS", 1}}},
        {17, 22, {{"TOTAL_MSG", 1}, {"ADSB_MSG", 1}, {"ADSB_APOS", 1}}},
        {17, 28, {{"TOTAL_MSG", 1}, {"ADSB_MSG", 1}, {"ADSB_STATUS", 1}}},
        {17, 29, {{"TOTAL_MSG", 1}, {"ADSB_MSG", 1}, {"ADSB_TSTATE", 1}}},
        {17, 30, {{"TOTAL_MSG", 1}, {"ADSB_MSG", 1}, {"ADSB_NONE", 1}}},
        {19, 31, {{"TOTAL_MSG", 1}, {"ADSB_MSG", 1}, {"ADSB_ASTATUS", 1}}},
        {11, 0, {{"TOTAL_MSG", 1}, {"MODES_MSG", 1}, {"MODES_SHORT", 1}}},
        {20, 0, {{"TOTAL_MSG", 1}, {"MODES_MSG", 1}, {"MODES_LONG", 1}}},
        {22, 0, {{"TOTAL_MSG", 1}, {"MODES_MSG", 1}, {"MODES_LONG", 1}}},
        {16, 0, {{"TOTAL_MSG", 1}, {"MODES_MSG", 1}, {"MODES_LONG", 1}}},
        {5, 0, {{"TOTAL_MSG", 1}, {"MODES_MSG", 1}, {"MODES_SHORT", 1}}},
        {1, 0, {{"TOTAL_MSG", 1}, {"MODES_MSG", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("DF " + std::to_string(c.df) + " type code " + std::to_string(c.typeCode));
        make(settings(false, false));
        EXPECT_TRUE(counters().empty());  // counters exist from their first use
        feed(decoded(c.df, 0x123456, now, c.typeCode));
        EXPECT_EQ(counters(), c.expected);
        const auto formats = hub->formatSnapshot();
        EXPECT_EQ(formats.dfCounts[size_t(c.df)], 1u);
        const bool extended = c.df == 17 || c.df == 19;
        // Type codes are counted only for formats 17 and 19.
        EXPECT_EQ(formats.typeCodeCounts[size_t(c.typeCode)], extended ? 1u : 0u);
    }
}

TEST_F(StatisticsHubTest, CountsFromOtherThreadsAddUpAndUnknownIdsAreIgnored) {
    make(settings(false, false));
    // Adding 0 still creates the counter, so it shows with value 0.
    hub->addCounter(StatisticsHub::OutputBytes, 0);
    EXPECT_EQ(counters(), (std::map<std::string, uint64_t>{{"OUTPUT_BYTES", 0}}));
    std::thread other([this] {
        for (int i = 0; i < 10000; ++i) hub->addCounter(StatisticsHub::OutputBytes, 3);
    });
    // The two threads add 3 and 2 ten thousand times each; the total reaches 30000 + 20000 = 50000
    // only if no add is lost.
    for (int i = 0; i < 10000; ++i) hub->addCounter(StatisticsHub::OutputBytes, 2);
    other.join();
    // Ids 18 and -1 are ignored without creating a counter, as the map below shows.
    hub->addCounter(18, 1);
    hub->addCounter(-1, 1);
    EXPECT_EQ(counters(), (std::map<std::string, uint64_t>{{"OUTPUT_BYTES", 50000}}));
}

TEST_F(StatisticsHubTest, AircraftInViewComeFromTheAircraftTable) {
    make(settings(false, false));
    feed(decoded(11, 0x111111, now));
    auto mlat = decoded(18, 0x222222, now, 11);
    mlat->cf = 2;
    mlat->set(FieldCf);
    feed(mlat);
    // A new aircraft's first position of the day puts the aircraft in view into its hour.
    feed(positioned(decoded(17, 0x333333, now, 11), 34.6, 33.1));
    int modeS = 0;
    int adsb = 0;
    int mlats = 0;
    // Each of the three aircraft fills one of the three counts: Mode S from format 11, MLAT from
    // the format-18 one with cf 2, and ADS-B from the positioned format 17.
    hub->countRecentAircraft(modeS, adsb, mlats);
    EXPECT_EQ(modeS, 1);
    EXPECT_EQ(adsb, 1);
    EXPECT_EQ(mlats, 1);
    // now is twelve hours after kFeb10, a day start at offset 0, so all three aircraft land in
    // hour 12 of the last weekly row.
    EXPECT_EQ(hub->chartSnapshot().weekly.back().hours[12].aircraft, 3u);

    // Out of view after 19 s; the flights close at stop.
    now += 20;
    // Twenty seconds later all three have fallen out of the view window.
    hub->countRecentAircraft(modeS, adsb, mlats);
    EXPECT_EQ(modeS + adsb + mlats, 0);
    hub->stop();
    EXPECT_EQ(hub->aircraftTable().size(), 0u);
}

TEST_F(StatisticsHubTest, HourRowsFollowLocalTimeAndANewHourClearsItsSlot) {
    auto s = settings(false, false);
    s.utcOffset = 3600;
    make(s);
    // At offset 3600, 23:30 UTC is 00:30 local, so the first two messages land in hour 0 and the
    // one an hour later in hour 1.
    const int64_t yesterday2330 = kFeb10 - 1800;  // 00:30 local
    feed(positioned(decoded(17, 1, yesterday2330, 11), 1, 1));
    feed(decoded(17, 1, yesterday2330 + 10, 11));
    feed(decoded(17, 1, yesterday2330 + 3600, 11));  // local hour 1
    auto chart = hub->chartSnapshot();
    EXPECT_EQ(chart.hourlyMessages[0], 2u);
    EXPECT_EQ(chart.hourlyPositions[0], 1u);
    EXPECT_EQ(chart.hourlyMessages[1], 1u);
    // The same hour a day later starts from zero, positions included.
    feed(decoded(17, 1, yesterday2330 + 86400, 11));
    chart = hub->chartSnapshot();
    EXPECT_EQ(chart.hourlyMessages[0], 1u);
    EXPECT_EQ(chart.hourlyPositions[0], 0u);
    EXPECT_EQ(chart.hourlyMessages[1], 1u);
}

TEST_F(StatisticsHubTest, WithoutAReceiverPositionsAreCountedButNoRange) {
    make(settings(true, false));
    // Without a receiver there is nothing to measure from, so only the position count and its hour
    // move.
    feedPosition(90, 120, true);
    EXPECT_EQ(counters()["OUTPUT_POSITIONS"], 1u);
    const auto chart = hub->chartSnapshot();
    EXPECT_EQ(chart.hourlyPositions[12], 1u);
    for (const auto& sector : chart.bandCounts) {
        for (uint64_t count : sector) EXPECT_EQ(count, 0u);
    }
    for (uint64_t bin : chart.histogram) EXPECT_EQ(bin, 0u);
    for (float range : hub->degreeRanges().maxRange) EXPECT_EQ(range, 0.0f);
}

TEST_F(StatisticsHubTest, PositionsLandInTheirSectorBandDegreeAndBin) {
    struct Case {
        bool metric;
        double bearing;
        double distance;
        int sector, band, degree, bin;  // -1: not counted there
    };
    // Bearings round to the nearest degree and the nearest 10-degree sector: 354.9 is degree 355
    // in sector 35, 355.1 is degree 355 in sector 0, and 359.6 wraps to degree 0. Bands step every
    // 100 km or 50 NM, so 120 km and 75 NM are band 1, and 349.9 NM would be band 6 but is held at
    // 5. Positions past 600 km or 350 NM count nowhere. The histogram has one bin per whole unit,
    // up to 550 km or 300 NM.
    const Case cases[] = {
        {true, 90, 620, -1, -1, -1, -1},  // beyond 600 km and the 550 bins
        {true, 90, 549.9, 9, 5, 90, 549},     {true, 4.9, 120, 0, 1, 5, 120},       {true, 354.9, 10, 35, 0, 355, 10},
        {true, 355.1, 10, 0, 0, 355, 10},     {true, 359.6, 10, 0, 0, 0, 10},  // rounds to 360: north again
        {false, 200, 349.9, 20, 5, 200, -1},  // band 6 counts as 5; beyond the 300 bins
        {false, 200, 350.01, -1, -1, -1, -1}, {false, 200, 299.5, 20, 5, 200, 299}, {false, 45, 75, 5, 1, 45, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.metric ? "km " : "NM ") + std::to_string(c.distance) + " at " + std::to_string(c.bearing));
        make(settings(c.metric, true));
        feedPosition(c.bearing, c.distance, c.metric);
        const auto chart = hub->chartSnapshot();
        EXPECT_EQ(chart.histogram.size(), c.metric ? 550u : 300u);
        for (int s = 0; s < StatisticsHub::kSectors; ++s) {
            for (int b = 0; b < StatisticsHub::kBands; ++b) {
                const uint64_t expected = s == c.sector && b == c.band ? 1 : 0;
                EXPECT_EQ(chart.bandCounts[s][b], expected) << "sector " << s << " band " << b;
            }
            // sectorMax is positive only in the sector that was hit.
            EXPECT_EQ(chart.sectorMax[s] > 0, s == c.sector);
        }
        const DegreeRangeTable degrees = hub->degreeRanges();
        for (int k = 0; k < 360; ++k) {
            EXPECT_EQ(degrees.maxRange[k] > 0, k == c.degree) << "degree " << k;
        }
        if (c.degree >= 0) {
            // The stored range is within 0.01 of the fed distance, in the same unit, and the
            // degree keeps a nonzero position.
            EXPECT_NEAR(degrees.maxRange[c.degree], c.distance, 0.01);
            EXPECT_NE(degrees.lat[c.degree], 0.0f);
        }
        for (int b = 0; b < int(chart.histogram.size()); ++b) {
            EXPECT_EQ(chart.histogram[b], b == c.bin ? 1u : 0u) << "bin " << b;
        }
    }
}

TEST_F(StatisticsHubTest, KeepsTheFarthestPositionPerDegree) {
    make(settings(true, true));
    feedPosition(45, 100, true);
    // A closer position at the same degree does not lower the stored 100.
    feedPosition(45, 50, true);
    const DegreeRangeTable table = hub->degreeRanges();
    EXPECT_EQ(table.maxRange[0], 0);
    EXPECT_NEAR(table.maxRange[45], 100, 0.01);
    EXPECT_NE(table.lat[45], 0.0f);
    EXPECT_NE(table.lon[45], 0.0f);
}

struct DistancesFileTest : StatisticsHubTest {
    LogCapture log;
    // Matches the distances file that settings() gives the hub.
    std::string path() const { return dir.file("distances.json"); }
};

TEST_F(DistancesFileTest, AFirstRunCreatesTheFileAndALaterRunKeepsItsRanges) {
    make(settings(true, true));
    // With no file yet, start logs the missing path and writes a new file at once.
    hub->start();
    EXPECT_EQ(log.count("no " + path() + " provided"), 1u);
    EXPECT_NE(readFile(path()).find("\"polarDistances\""), std::string::npos);
    feedPosition(45, 100, true);
    hub->stop();
    hub.reset();

    // A second hub started from the same file gets back the range the first one wrote at stop.
    make(settings(true, true));
    hub->start();
    EXPECT_NEAR(hub->degreeRanges().maxRange[45], 100, 0.001);
    hub->stop();
}

TEST_F(DistancesFileTest, ABadFileIsKeptAsideAndANewOneWritten) {
    struct Case {
        const char* what;
        std::string content;
        const char* logged;
    };
    const Case cases[] = {
        {"not JSON", "{\"polarDistances\": [[", nullptr},
        {"no key", "{\"x\": 1}", "No such node (polarDistances)"},
        // Made here: the parser would overflow the stack, and every start with it.
        {"nested 100,000 levels deep", std::string(100000, '['),
         "unable to load distances.json: nested deeper than 64 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path(), c.content);
        make(settings(false, true));
        hub->start();
        // Whatever failed to load is kept byte for byte beside the file, with .bad appended.
        EXPECT_EQ(readFile(path() + ".bad"), c.content);
        EXPECT_NE(readFile(path()).find("\"polarDistances\""), std::string::npos);
        if (c.logged) {
            EXPECT_EQ(log.count(c.logged), 1u);
        }
        feedPosition(10, 20, false);
        hub->stop();
        // After stop the new file holds the 20 NM range measured at bearing 10, in the text
        // fixedText gives.
        EXPECT_NE(readFile(path()).find(fixedText(hub->degreeRanges().maxRange[10])), std::string::npos);
        hub.reset();
    }
}

TEST_F(DistancesFileTest, TheFileIsWrittenOnlyAfterStartReadItAndOnlyWithAReceiver) {
    writeFile(path(), "ranges of an earlier run");
    // Start-up failed before the statistics started: the hub is stopped and destroyed.
    make(settings(true, true));
    feedPosition(45, 100, true);
    // This hub never started, so it never read the file, and its stop must not overwrite the file
    // with this run's ranges.
    hub->stop();
    hub.reset();
    EXPECT_EQ(readFile(path()), "ranges of an earlier run");
    // A run without a receiver position never touches the file.
    make(settings(true, false));
    hub->start();
    hub->stop();
    hub.reset();
    EXPECT_EQ(readFile(path()), "ranges of an earlier run");
}

TEST_F(DistancesFileTest, TheHourlyDumpWritesWhatWasMeasured) {
    auto s = settings(true, true);
    // A 1 ms period makes the first periodic dump due at once, so run_one below performs it.
    s.dumpPeriod = std::chrono::microseconds(1000);
    make(s);
    hub->start();
    feedPosition(45, 100, true);
    io.run_one();
    EXPECT_NE(readFile(path()).find(fixedText(hub->degreeRanges().maxRange[45])), std::string::npos);
    hub->stop();
    // run lets the cancelled timer's handler finish after stop.
    io.run();
}

}  // namespace

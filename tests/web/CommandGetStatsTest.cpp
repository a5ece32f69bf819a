#include "web/AircraftReplies.h"
#include "web/CommandGetStats.h"

#include "core/JsonFragments.h"
#include "core/LogCapture.h"
#include "codec/Message.h"
#include "core/ProgramConfig.h"
#include "tracking/StatisticsHub.h"
#include "tracking/AircraftTestSupport.h"
#include "tracking/TrackingTestSupport.h"
#include "web/FakeConnection.h"
#include "web/HttpServer.h"
#include "web/JsonParserWrite.h"

#include <boost/asio/io_context.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace {

using boost::property_tree::ptree;

struct CommandGetStatsTest : ::testing::Test {
    boost::asio::io_context io;
    ProgramConfig config;
    std::unique_ptr<StatisticsHub> hub;
    std::unique_ptr<CommandGetStats> command;

    int64_t now = kFeb10 + 3600;
    int32_t utcOffset = 0;

    void make(bool metric = false, bool located = false, uint32_t flightExpireTime = 3600, uint64_t firstEpoch = 0) {
        StatisticsSettings settings;
        settings.firstEpoch = firstEpoch;
        settings.metric = metric;
        if (located) {
            settings.receiver = ReceiverLocation::Position{double(34.5f), double(33.25f)};
        }
        settings.flightExpireTime = flightExpireTime;
        settings.utcOffset = utcOffset;
        hub = std::make_unique<StatisticsHub>(io, settings, [this] { return at(now); });
        command = std::make_unique<CommandGetStats>(*hub, config, "v.20210103");
    }
    // The compact reply text for a request body.
    std::string reply(const std::string& body) {
        std::istringstream in(body);
        ptree request;
        boost::property_tree::read_json(in, request);
        ptree out;
        out.put("status", "OK");
        JsonFragments fragments;
        command->execute(request, out, fragments);
        std::ostringstream text;
        boost::property_tree::json_parser::write_json_internal_tiny(text, out, fragments);
        return text.str();
    }
    // The "stats" of a type, read back from the reply text, or of a type with further keys given as `"type","key":"value"`.
    // 4CA123 at 35000 ft over Cyprus, an hour into the day.
    void feedOneCruisingAircraft() {
        auto data = decoded(17, 0x4CA123, kFeb10 + 3600, 11);
        data->altitude = 35000;
        data->set(FieldAltitude);
        hub->handleMessage(boost::make_shared<Message>(), positioned(data, 34.6, 33.1));
    }

    ptree stats(const std::string& type) {
        const std::string data = type.front() == '"' ? type : "\"" + type + "\"";
        std::istringstream text(reply("{\"data\":{\"statsType\":" + data + "}}"));
        ptree out;
        boost::property_tree::read_json(text, out);
        EXPECT_EQ(out.get<std::string>("status"), "OK");
        return out.get_child("stats");
    }
    static std::string keysOfStats(const ptree& object) {
        std::string keys;
        for (const auto& child : object) keys += (keys.empty() ? "" : " ") + child.first;
        return keys;
    }
};

TEST_F(CommandGetStatsTest, AnswersEveryFaultyRequestWithItsErrorText) {
    make();
    struct Case {
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {R"({"req":"getStats"})", "Incorrect stats type"},
        {R"({"data":{}})", "Incorrect stats type"},
        {R"({"data":{"statsType":"DF"}})", "Invalid stats type"},
        {R"({"data":{"statsType":""}})", "Invalid stats type"},
        {R"({"data":{"statsType":"Counters"}})", "Invalid stats type"},
        {R"({"data":{"statsType":"log"}})", "Invalid index"},
        {R"({"data":{"statsType":"log","index":"1.5"}})", "Invalid index"},
        {R"({"data":{"statsType":"log","index":"12abc"}})", "Invalid index"},
        {R"({"data":{"statsType":"log","index":"-1"}})", "Invalid index"},
        {R"({"data":{"statsType":"log","index":"+1"}})", "Invalid index"},
        {R"({"data":{"statsType":"log","index":"4294967296"}})", "Invalid index"},
        {R"({"data":{"statsType":"log","index":""}})", "Invalid index"},
        {R"({"data":{"statsType":"flights"}})", "Invalid index"},
        {R"({"data":{"statsType":"flights","id":"1.5"}})", "Invalid index"},
        {R"({"data":{"statsType":"flights","id":"12abc"}})", "Invalid index"},
        {R"({"data":{"statsType":"flights","id":"18446744073709551616"}})", "Invalid index"},
        {R"({"data":{"statsType":"track"}})", "Icao not found"},
        {R"({"data":{"statsType":"track","icao":"xyz"}})", "Ivalid icao"},
        {R"({"data":{"statsType":"track","icao":"000000"}})", "Ivalid icao"},
        {R"({"data":{"statsType":"track","icao":"-4CA123"}})", "Ivalid icao"},
        {R"({"data":{"statsType":"track","icao":"100000000"}})", "Ivalid icao"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(reply(c.body), std::string("{\"status\":\"ERROR\",\"message\":\"") + c.message + "\"}\n");
    }
}

TEST_F(CommandGetStatsTest, AircraftRepliesReadTheirRequest) {
    make();
    feedOneCruisingAircraft();

    const ptree flights = stats(R"("flights","id":"0","tid":"x")");
    EXPECT_EQ(flights.get<std::string>("M"), "false");
    EXPECT_EQ(flights.get<std::string>("s"), std::to_string(kFeb10 + 3600));
    const std::string epoch = flights.get<std::string>("epoch");
    EXPECT_EQ(flights.get_child("flights").front().second.get<std::string>("A"), "35000");
    // One from before a restart (larger than ours) gets everything.
    EXPECT_EQ(stats(R"("flights","id":"4294967295")").get_child("flights").size(), 1u);
    EXPECT_TRUE(stats(R"("flights","id":")" + epoch + "\"").get_child("flights").empty());

    // The selected aircraft carries its track.
    for (const char* icao : {"4ca123", " +0x4CA123", "4CA123;"}) {
        SCOPED_TRACE(icao);
        const ptree selected = stats(std::string(R"("flights","id":")") + epoch + R"(","icao":")" + icao + "\"");
        EXPECT_EQ(selected.get_child("flights").front().second.count("TRACK"), 1u);
        EXPECT_EQ(stats(std::string(R"("track","icao":")") + icao + "\"").count("altPoints"), 1u);
    }
    EXPECT_EQ(keysOfStats(stats(R"("track","icao":"ABCDEF")")), "M");
    EXPECT_EQ(keysOfStats(stats(R"("tracks")")), "M epoch flights");
    EXPECT_EQ(stats(R"("tracks")").get_child("flights").front().second.get_child("TRACK").size(), 1u);
}

// "id" and "tid" echo the table's 64-bit epoch; "index" is an unsigned 32-bit
// number. Past its bound an "id" or "index" is unreadable ("Invalid index"), and
// an unreadable "tid" reads as 0, the whole track.
TEST_F(CommandGetStatsTest, ReadsEpochsAs64BitAndTheLogIndexAs32Bit) {
    make();
    feedOneCruisingAircraft();
    const std::string invalid = "{\"status\":\"ERROR\",\"message\":\"Invalid index\"}\n";

    struct IndexCase {
        const char* type;
        const char* key;
        const char* value;
        bool readable;
    };
    const IndexCase indexes[] = {
        {"flights", "id", "4294967295", true},
        {"flights", "id", "4294967296", true},
        {"flights", "id", "18446744073709551615", true},
        {"flights", "id", "18446744073709551616", false},
        {"flights", "id", "99999999999999999999", false},
        {"log", "index", "4294967295", true},
        {"log", "index", "4294967296", false},
    };
    for (const IndexCase& c : indexes) {
        for (const bool quoted : {true, false}) {
            const std::string value = quoted ? std::string("\"") + c.value + "\"" : std::string(c.value);
            const std::string body =
                std::string(R"({"data":{"statsType":")") + c.type + "\",\"" + c.key + "\":" + value + "}}";
            SCOPED_TRACE(body);
            if (c.readable) {
                EXPECT_NE(reply(body), invalid);
            } else {
                EXPECT_EQ(reply(body), invalid);
            }
        }
    }

    // Every unreadable "tid" gives the reply of tid 0: the whole track.
    const std::string flights0 = reply(R"({"data":{"statsType":"flights","id":"0","icao":"4CA123","tid":"0"}})");
    const std::string track0 = reply(R"({"data":{"statsType":"track","icao":"4CA123","tid":"0"}})");
    ASSERT_NE(flights0.find("\"TRACK\""), std::string::npos);
    ASSERT_NE(track0.find("\"altPoints\""), std::string::npos);
    for (const char* tid : {"", "\"\"", "\"x\"", "\"-1\"", "\"1.5\"", "\"18446744073709551616\"",
                            "18446744073709551616", "\"99999999999999999999\""}) {
        SCOPED_TRACE(tid);
        const std::string key = *tid ? std::string(",\"tid\":") + tid : std::string();
        EXPECT_EQ(reply(R"({"data":{"statsType":"flights","id":"0","icao":"4CA123")" + key + "}}"), flights0);
        EXPECT_EQ(reply(R"({"data":{"statsType":"track","icao":"4CA123")" + key + "}}"), track0);
    }
}

TEST_F(CommandGetStatsTest, AnswersTheVersion) {
    make();
    EXPECT_EQ(reply(R"({"data":{"statsType":"ver"}})"), "{\"status\":\"OK\",\"stats\":{\"version\":\"v.20210103\"}}\n");
}

TEST_F(CommandGetStatsTest, ReadsTheWebLogOrSaysItIsDisabled) {
    make();
    LogCapture log;
    Logger::log(4, "a line before");
    Logger::log(4, "first line");
    const ptree lines = stats("log\",\"index\":\"0");
    ASSERT_GE(lines.size(), 1u);
    EXPECT_NE(lines.back().second.back().second.data().find("first line"), std::string::npos);
    const std::string newest = lines.back().second.front().second.data();
    EXPECT_EQ(reply(R"({"data":{"statsType":"log","index":)" + newest + "}}"), "{\"status\":\"OK\",\"stats\":\"\"}\n");

    config.disableWebLog = true;
    EXPECT_EQ(reply(R"({"data":{"statsType":"log","index":0}})"),
              "{\"status\":\"OK\",\"stats\":[[1,4,\"Web Log Disabled.\"]]}\n");
    EXPECT_EQ(reply(R"({"data":{"statsType":"log","index":"1"}})"), "{\"status\":\"OK\",\"stats\":\"\"}\n");
}

TEST_F(CommandGetStatsTest, ListsCountersInIdOrderWithTheConfiguredPoints) {
    make();
    EXPECT_EQ(reply(R"({"data":{"statsType":"counters"}})"),
              "{\"status\":\"OK\",\"stats\":{\"counters\":{\"FLIGHTS_MODES\":0,\"FLIGHTS_ADSB\":0,\"FLIGHTS_MLAT\":0,"
              "\"STARTUP_TIME\":" +
                  std::to_string(kFeb10 + 3600) + ",\"UTC_OFFSET\":0},\"additionalPoints\":\"\"}}\n");

    config.hasReferencePoint = true;
    config.referencePoint = MapPoint("Home", 34.75f, 32.5f);
    config.additionalPoints.emplace_back("LCPH", 34.7180405f, 32.4856987f);
    make(false, true);
    hub->addCounter(StatisticsHub::MlatMsg, 7);
    hub->addCounter(StatisticsHub::OutputBytes, 11);
    hub->addCounter(StatisticsHub::TotalMsg, 5);
    const ptree result = stats("counters");
    std::vector<std::string> keys;
    for (const auto& member : result.get_child("counters")) keys.push_back(member.first);
    const std::vector<std::string> expected = {"TOTAL_MSG",    "OUTPUT_BYTES", "MLAT_MSG",     "FLIGHTS_MODES",
                                               "FLIGHTS_ADSB", "FLIGHTS_MLAT", "STARTUP_TIME", "RECEIVER_LAT",
                                               "RECEIVER_LON", "REFPOINT_LAT", "REFPOINT_LON", "REFPOINT_LABEL",
                                               "UTC_OFFSET"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(result.get<std::string>("counters.MLAT_MSG"), "7");
    EXPECT_EQ(result.get<std::string>("counters.RECEIVER_LAT"), "34.5");
    EXPECT_EQ(result.get<std::string>("counters.RECEIVER_LON"), "33.25");
    EXPECT_EQ(result.get<std::string>("counters.REFPOINT_LABEL"), "Home");
    const ptree& point = result.get_child("additionalPoints").front().second;
    EXPECT_EQ(point.get<std::string>("label"), "LCPH");
    EXPECT_EQ(point.get<std::string>("lattitude"), "34.7180405");
    EXPECT_EQ(point.get<std::string>("longtitude"), "32.4856987");
}

// The page names the zone of the hours and days that the statistics count by.
TEST_F(CommandGetStatsTest, EndsTheCountersWithTheOffsetOfTheStatisticsTime) {
    for (const int32_t offset : {19800, -18000}) {
        SCOPED_TRACE(offset);
        utcOffset = offset;
        make();
        const std::string text = reply(R"({"data":{"statsType":"counters"}})");
        EXPECT_NE(text.find(",\"UTC_OFFSET\":" + std::to_string(offset) + "},\"additionalPoints\""), std::string::npos)
            << text;
    }
}

TEST_F(CommandGetStatsTest, CountsPerFormatAndTypeCode) {
    make();
    hub->handleMessage(boost::make_shared<Message>(), decoded(17, 1, kFeb10, 19));
    hub->handleMessage(boost::make_shared<Message>(), decoded(4, 1, kFeb10));
    const ptree result = stats("df");
    EXPECT_EQ(result.get_child("df").size(), 32u);
    EXPECT_EQ(result.get_child("adsb").size(), 32u);
    EXPECT_EQ(result.get<std::string>("df.17"), "1");
    EXPECT_EQ(result.get<std::string>("df.4"), "1");
    EXPECT_EQ(result.get<std::string>("df.0"), "0");
    EXPECT_EQ(result.get<std::string>("adsb.19"), "1");
}

TEST_F(CommandGetStatsTest, ChartCarriesEveryTableAndNoBinPast499) {
    make(true, true);
    for (double km : {10.5, 499.5, 520.0}) {
        double lat = 0;
        double lon = 0;
        destination(34.5, 33.25, 90, km * 1000, lat, lon);
        hub->handleMessage(boost::make_shared<Message>(), positioned(decoded(17, 1, kFeb10, 11), lat, lon));
    }
    const ptree chart = stats("chart");
    std::vector<std::string> keys;
    for (const auto& member : chart) keys.push_back(member.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"M", "distances", "hours", "polar", "hourly", "month"}));
    EXPECT_EQ(chart.get<std::string>("M"), "true");
    std::vector<std::string> bins;
    for (const auto& member : chart.get_child("distances")) bins.push_back(member.first + "=" + member.second.data());
    EXPECT_EQ(bins, (std::vector<std::string>{"10=1", "499=1"}));
    EXPECT_EQ(chart.get_child("hours.msgs").size(), 24u);
    EXPECT_EQ(chart.get<std::string>("hours.positions.0"), "3");
    EXPECT_EQ(chart.get_child("polar.msgs").size(), 6u);
    EXPECT_EQ(chart.get_child("polar.msgs.5").size(), 36u);
    EXPECT_EQ(chart.get<std::string>("polar.msgs.4.9"), "1");
    EXPECT_EQ(chart.get<std::string>("polar.msgs.5.9"), "1");
    EXPECT_EQ(chart.get_child("polar.distance").size(), 36u);
    EXPECT_NEAR(chart.get<float>("polar.distance.9"), 520, 0.01);
    EXPECT_EQ(chart.get_child("hourly.stats").size(), 168u);
    EXPECT_EQ(chart.get_child("hourly.timestamps").size(), 7u);
    EXPECT_EQ(chart.get_child("month.msgs").size(), 28u);
    EXPECT_EQ(chart.get_child("month.aircrafts").size(), 28u);
}

TEST_F(CommandGetStatsTest, PolarDistancesHas360Elements) {
    make(false, true);
    const ptree result = stats("polarDistances");
    ASSERT_EQ(result.get_child("polarDistances").size(), 360u);
}

TEST(PolarDistancesReply, AFarthestPositionPerDegreeOrAnEmptyElement) {
    DegreeRangeTable table;
    table.maxRange[45] = 100;
    table.lat[45] = 35.5f;
    table.lon[45] = -33.25f;
    ptree polar;
    writePolarDistances(table, polar);
    ASSERT_EQ(polar.size(), 360u);
    auto degree = polar.begin();
    EXPECT_TRUE(degree->second.empty());
    EXPECT_EQ(degree->second.data(), "");
    std::advance(degree, 45);
    ASSERT_EQ(degree->second.size(), 2u);
    EXPECT_EQ(degree->second.front().second.data(), "35.500000");
    EXPECT_EQ(degree->second.back().second.data(), "-33.250000");
}

}  // namespace

// The aircraft replies byte for byte, as the web server sends them, along one
// small story: a full reply, an incremental one with the selected aircraft's
// newer track points and a track reset, values going stale, an aircraft going
// silent and its flight closing, every track, and two flight profiles.
TEST_F(CommandGetStatsTest, AircraftRepliesKeepTheirBytes) {
    make(false, true, 60);
    const int64_t t0 = now;
    auto feed = [&](const TestFrame& frame) {
        hub->handleMessage(boost::make_shared<Message>(frame.message), boost::make_shared<ModesData>(frame.data));
    };
    auto flights = [&](const std::string& keys) { return reply(R"({"data":{"statsType":"flights",)" + keys + "}}"); };
    auto epochOf = [](const std::string& text) {
        const size_t at = text.find("\"epoch\":") + 8;
        return text.substr(at, text.find_first_of(",}", at) - at);
    };
    constexpr uint32_t kCruising = 0x4CA123;
    constexpr uint32_t kTakingOff = 0x00ABCD;
    constexpr uint32_t kSquawking = 0x3C0001;
    constexpr uint32_t kJumping = 0x71BE00;
    EXPECT_EQ(flights(R"("id":"0")"),
              R"json({"status":"OK","stats":{"M":false,"epoch":1,"flights":"","s":1770685200}})json"
              "\n");

    TestFrame first(kCruising, uint32_t(t0));
    first.typeCode(11).position(34.6, 33.1).altitude(35000).track(90.5).speed(420.25).verticalRate(-64);
    first.squawk(0x0123).callsign("RYR/1\"A").signal(200).sourceId("rx1");
    first.heading(355).headingReference(true).trueAirspeed(450).mach(780);
    feed(first);
    feed(TestFrame(kCruising, uint32_t(t0 + 5)).typeCode(11).position(34.6, 33.2).altitude(35000).track(95));
    const uint64_t secondPoint = hub->aircraftTable().epoch();
    feed(TestFrame(kCruising, uint32_t(t0 + 25)).typeCode(11).position(34.6, 33.5).altitude(34000));
    hub->aircraftTable().setDbRecord(kCruising, {{DbModeSCountry, "Cyprus"}, {DbRegistration, "5B-ABC"}});
    hub->aircraftTable().setRoute(kCruising, "LCA-ATH");

    // Six ground reports make the ground state known, then it lifts off.
    for (int i = 0; i < 8; ++i) {
        TestFrame taxi(kTakingOff, uint32_t(t0 + i), 18);
        feed(taxi.controlField(2).position(34.70 + i * 0.0005, 33.60).ground(true).speed(15 + i));
    }
    for (int i = 0; i < 3; ++i) {
        TestFrame climb(kTakingOff, uint32_t(t0 + 8 + i), 18);
        feed(climb.controlField(2)
                 .position(34.71 + i * 0.01, 33.60)
                 .ground(false)
                 .altitude(500 + i * 400)
                 .speed(130 + i * 20));
    }
    TestFrame emergency(kSquawking, uint32_t(t0), 5);
    feed(emergency.squawk(0x7700));
    feed(TestFrame(kJumping, uint32_t(t0 + 26)).typeCode(11).position(-12.5, -45.25).altitude(-300));

    now = t0 + 26;
    const std::string full = flights(R"("id":"0")");
    EXPECT_EQ(
        full,
        R"json({"status":"OK","stats":{"M":false,"epoch":22,"flights":[{"A":-300,"AZ":253.21228,"D":5275.00293,"LA":-12.5,"LO":-45.25,"SID":"","C":1,"AB":true,"L":0,"F":1770685226,"Z":1770685226,"R":false,"Y":false,"I":"71BE00","CFL":"\/img\/flags\/Korea_South.bmp","MC":"Korea South"},{"SQ":7700,"SID":"","C":1,"L":0,"F":1770685200,"Z":1770685200,"R":false,"Y":true,"I":"3C0001","CFL":"\/img\/flags\/Germany.bmp","MC":"Germany"},{"A":1300,"S":170,"V":0,"T":0,"AZ":51.293808,"D":22.1373978,"G":false,"LA":34.7299995,"LO":33.5999985,"SID":"","C":11,"L":0,"F":1770685200,"Z":1770685210,"CF":2,"R":false,"Y":false,"I":"00ABCD","MLAT":true,"TAM":5,"CFL":"\/img\/flags\/South_Africa.bmp","MC":"South Africa"},{"SQ":"0123","A":34000,"S":420.25,"V":-64,"T":90.0851746,"AZ":64.0257797,"D":13.7474604,"LA":34.5999985,"LO":33.5,"SID":"","C":3,"AB":true,"L":66,"F":1770685200,"Z":1770685225,"CS":"RYR\/1\"A","FR":"LCA-ATH","MC":"Ireland","RG":"5B-ABC","TAS":450,"TEMP":-54.0393066,"MACH":780,"HDG":0,"HRD":true,"R":false,"Y":false,"I":"4CA123","TAM":5,"CFL":"\/img\/flags\/Ireland.bmp"}],"s":1770685200}})json"
        "\n");

    // About 60 km in a second: the track is reset.
    feed(TestFrame(kJumping, uint32_t(t0 + 27)).typeCode(11).position(-12.0, -45.25));
    feed(TestFrame(kCruising, uint32_t(t0 + 28)).typeCode(11).altitude(33000));
    now = t0 + 28;
    const std::string incremental =
        flights(R"("id":")" + epochOf(full) + R"(","icao":"4ca123","tid":")" + std::to_string(secondPoint) + "\"");
    EXPECT_EQ(
        incremental,
        R"json({"status":"OK","stats":{"M":false,"epoch":26,"flights":[{"T":0,"AZ":253.61673,"D":5257.3208,"LA":-12,"C":2,"Z":1770685227,"FSYNC":true,"I":"71BE00","TAM":-22.3999996},{"A":33000,"C":4,"L":50,"Z":1770685228,"TRACK":[[34.60000,33.20000,35000],[34.60000,33.50000,34000,"U"],[34.60000,33.50000,33000]],"I":"4CA123","MC":"Cyprus"}],"s":1770685200}})json"
        "\n");

    // Values last updated more than 30 s ago are cancelled, once for every client;
    // the squawker is silent.
    now = t0 + 60;
    const std::string stale = flights(R"("id":")" + epochOf(incremental) + "\"");
    EXPECT_EQ(
        stale,
        R"json({"status":"OK","stats":{"M":false,"epoch":27,"flights":[{"A":"","T":"","AZ":"","D":"","LA":"","LO":"","L":"","Y":true,"I":"71BE00"},{"L":"","I":"3C0001"},{"A":"","S":"","V":"","T":"","AZ":"","D":"","G":"","LA":"","LO":"","L":"","CF":"","Y":true,"I":"00ABCD"},{"A":"","S":"","V":"","T":"","AZ":"","D":"","LA":"","LO":"","L":"","TAS":"","TEMP":"","MACH":"","HDG":"","HRD":"","Y":true,"I":"4CA123"}],"s":1770685200}})json"
        "\n");
    EXPECT_EQ(flights(R"("id":")" + epochOf(stale) + "\""),
              R"json({"status":"OK","stats":{"M":false,"epoch":27,"flights":"","s":1770685200}})json"
              "\n");

    // Past the flight expiry the squawker's flight is closed.
    now = t0 + 62;
    EXPECT_EQ(
        flights(R"("id":")" + epochOf(stale) + "\""),
        R"json({"status":"OK","stats":{"M":false,"epoch":28,"flights":[{"R":true,"I":"3C0001"}],"s":1770685200}})json"
        "\n");
    EXPECT_EQ(
        reply(R"({"data":{"statsType":"tracks"}})"),
        R"json({"status":"OK","stats":{"M":false,"epoch":28,"flights":[{"A":"","T":"","AZ":"","D":"","LA":"","LO":"","C":2,"AB":true,"L":"","F":1770685226,"Z":1770685227,"R":false,"Y":true,"I":"71BE00","TAM":-22.3999996,"CFL":"\/img\/flags\/Korea_South.bmp","MC":"Korea South"},{"R":true,"Y":true,"I":"3C0001"},{"A":"","S":"","V":"","T":"","AZ":"","D":"","G":"","LA":"","LO":"","C":11,"L":"","F":1770685200,"Z":1770685210,"CF":"","R":false,"Y":true,"TRACK":[[34.70000,33.60000,0],[34.70250,33.60000,-10000],[34.70300,33.60000,-10000],[34.70350,33.60000,-10000],[34.71000,33.60000,500],[34.72000,33.60000,900],[34.73000,33.60000,1300]],"I":"00ABCD","MLAT":true,"TAM":5,"CFL":"\/img\/flags\/South_Africa.bmp","MC":"South Africa"},{"SQ":"0123","A":"","S":"","V":"","T":"","AZ":"","D":"","LA":"","LO":"","C":4,"AB":true,"L":"","F":1770685200,"Z":1770685228,"CS":"RYR\/1\"A","FR":"LCA-ATH","MC":"Cyprus","RG":"5B-ABC","TAS":"","TEMP":"","MACH":"","HDG":"","HRD":"","R":false,"Y":true,"TRACK":[[34.60000,33.10000,35000],[34.60000,33.20000,35000],[34.60000,33.50000,34000,"U"],[34.60000,33.50000,33000]],"I":"4CA123","TAM":5,"CFL":"\/img\/flags\/Ireland.bmp"}]}})json"
        "\n");
    EXPECT_EQ(
        reply(R"({"data":{"statsType":"track","icao":"abcd"}})"),
        R"json({"status":"OK","stats":{"M":false,"altPoints":[[1770685200000,0],[1770685205000,0],[1770685206000,0],[1770685207000,0],[1770685208000,500],[1770685209000,900],[1770685210000,1300]],"speedPoints":[[1770685200000,15],[1770685205000,20],[1770685206000,21],[1770685207000,22],[1770685208000,130],[1770685209000,150],[1770685210000,170]],"takeOff":{"timestamp":1770685210000,"speed":153},"epoch":28}})json"
        "\n");
    EXPECT_EQ(
        reply(R"({"data":{"statsType":"track","icao":"4CA123","tid":")" + std::to_string(secondPoint) + "\"}}"),
        R"json({"status":"OK","stats":{"M":false,"altPoints":[[1770685205000,35000],[1770685225000,34000],[1770685228000,33000]],"speedPoints":[[1770685205000,420],[1770685225000,420],[1770685228000,420]],"epoch":28}})json"
        "\n");
}

// A long run's epoch passes 2^32: the page sends back the epoch it was given,
// as a number or as text, and gets what changed since, and the selected
// aircraft's track only from its "tid" on.
TEST_F(CommandGetStatsTest, APagePollsOnPastEpoch2To32) {
    make(false, true, 3600, (uint64_t(1) << 32) - 2);
    auto feed = [&](const TestFrame& frame) {
        hub->handleMessage(boost::make_shared<Message>(frame.message), boost::make_shared<ModesData>(frame.data));
    };
    const uint32_t t0 = uint32_t(now);
    feed(TestFrame(0x4CA123, t0).typeCode(11).position(34.6, 33.1).altitude(35000));
    feed(TestFrame(0x3C0001, t0).typeCode(11).position(34.7, 33.1).altitude(12000));
    const std::string epoch = stats(R"("flights","id":"0")").get<std::string>("epoch");
    ASSERT_GT(std::stoull(epoch), uint64_t(1) << 32);

    feed(TestFrame(0x4CA123, t0 + 5).typeCode(11).position(34.6, 33.2).altitude(34000));
    for (const std::string& id : {"\"" + epoch + "\"", epoch}) {
        SCOPED_TRACE(id);
        const ptree incremental = stats(R"("flights","icao":"4CA123","id":)" + id + R"(,"tid":)" + id);
        ASSERT_EQ(incremental.get_child("flights").size(), 1u);
        const ptree& aircraft = incremental.get_child("flights").front().second;
        EXPECT_EQ(aircraft.get<std::string>("I"), "4CA123");
        EXPECT_EQ(aircraft.get<std::string>("A"), "34000");
        EXPECT_EQ(aircraft.get_child("TRACK").size(), 1u);
        EXPECT_GT(std::stoull(incremental.get<std::string>("epoch")), std::stoull(epoch));
    }
}

namespace {

// The body of a reply as the library writes it: chunked, its last chunk still to come.
std::string chunkedBodyOf(const std::string& reply) {
    std::string body;
    size_t at = reply.find("\r\n\r\n");
    if (at == std::string::npos) return body;
    at += 4;
    while (at < reply.size()) {
        const size_t lineEnd = reply.find("\r\n", at);
        const size_t size = std::stoul(reply.substr(at, lineEnd - at), nullptr, 16);
        body.append(reply, lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
    return body;
}

// The web server in front of "getStats", polled for "flights" by clients each
// on a connection of its own, kept: a client is known by where its connection
// lives. Every poll is a pass of its own, at the moment `nowMs` that the test
// moves on: the pauses of a busy machine between two polls are no part of
// what is tested.
class PollingServer {
public:
    PollingServer(StatisticsHub& hub, const ProgramConfig& config)
        : server_(nullptr, std::chrono::system_clock::now, HttpdSettings(), [this] { return nowMs; }) {
        server_.addCommand(boost::make_shared<CommandGetStats>(hub, config, "v.20210103"));
        server_.server = mg_create_server(&server_, &HttpServer::onEvent);
    }
    bool ready() const { return server_.server != nullptr; }

    FakeConnection& poll(uint64_t epoch) {
        const std::string body =
            R"({"req":"getStats","data":{"statsType":"flights","id":")" + std::to_string(epoch) + R"("}})";
        connections_.push_back(std::make_unique<FakeConnection>("POST", "/json", FakeConnection::Headers{}, body));
        FakeConnection& client = *connections_.back();
        ++server_.server->pass;
        EXPECT_EQ(server_.handleEvent(client.connection(), HttpdEvent::Request), HttpdResult::Done);
        return client;
    }

    int64_t nowMs = 1000000;

private:
    HttpServer server_;
    std::vector<std::unique_ptr<FakeConnection>> connections_;
};

}  // namespace

// Pages poll the aircraft list through the web server, each with the epoch of
// its own last reply, while the table changes between any two polls: the pages
// whose epochs fall in one window share one reply, and every page's copy still
// follows the table. At the quiet point each copy equals the full list, the
// aircraft whose flights closed are gone from it, and no page's epoch went back.
TEST_F(CommandGetStatsTest, PagesPollingWithTheirOwnEpochsShareRepliesAndKeepWholeCopies) {
    make(false, true, 60);
    PollingServer server(*hub, config);
    ASSERT_TRUE(server.ready());
    auto poll = [&](uint64_t epoch) { return chunkedBodyOf(server.poll(epoch).sent()); };
    auto read = [](const std::string& text) {
        std::istringstream in(text);
        ptree reply;
        boost::property_tree::read_json(in, reply);
        return reply.get_child("stats");
    };
    const uint32_t addresses[] = {0x4CA123, 0x3C0001, 0x400A0B, 0x7380C1, 0xA12345};
    int fed = 0;
    // Each message changes the altitude of one of the first `speaking` aircraft.
    auto feed = [&](int speaking) {
        const uint32_t address = addresses[fed % speaking];
        const TestFrame frame = TestFrame(address, uint32_t(now)).typeCode(11).altitude(10000 + 25 * ++fed);
        hub->handleMessage(boost::make_shared<Message>(frame.message), boost::make_shared<ModesData>(frame.data));
    };
    for (int i = 0; i < 5; ++i) feed(5);

    struct Page {
        uint64_t epoch = 0;
        PageCopy copy;
    };
    std::vector<Page> pages(8);
    auto later = [&](int64_t ms) { server.nowMs += ms; };
    // The pages open one by one, each after a change, each too late to be
    // answered by the reply of the one before: their epochs all differ.
    for (Page& page : pages) {
        feed(5);
        const ptree stats = read(poll(0));
        page.epoch = std::stoull(stats.get<std::string>("epoch"));
        mergeFlights(page.copy, stats.get_child("flights"));
        later(SharedReplies::kRecentMs + 10);
    }
    size_t sharedRounds = 0;
    const int kRounds = 8;
    for (int round = 0; round <= kRounds; ++round) {
        const bool quiet = round == kRounds;
        // A quiet point: no change for as long as a reply answers.
        if (quiet) later(SharedReplies::kWideMs);
        // Past the flight expiry only the first aircraft speaks, so the others'
        // flights close; then the second comes back with a new flight.
        if (round == 4) now += 70;
        const int speaking = round < 4 ? 5 : round < 6 ? 1 : 2;
        // Half the pages each round, a change before each.
        std::set<std::string> bodies;
        for (size_t k = 0; k < pages.size(); ++k) {
            if (!quiet && k % 2 != size_t(round % 2)) continue;
            if (!quiet) feed(speaking);
            Page& page = pages[k];
            const std::string body = poll(page.epoch);
            bodies.insert(body);

            const ptree stats = read(body);
            const uint64_t epoch = std::stoull(stats.get<std::string>("epoch"));
            EXPECT_GE(epoch, page.epoch) << "round " << round << ", page " << k;
            page.epoch = epoch;
            mergeFlights(page.copy, stats.get_child("flights"));
        }
        // From the third round on, a half's epochs come from the one or two
        // windows of its last round: one reply for each.
        if (round >= 2 && !quiet && bodies.size() <= 2) ++sharedRounds;

        later(EpochWindows::kWindowMs + 20);
    }
    EXPECT_EQ(sharedRounds, size_t(kRounds - 2));

    PageCopy full;
    mergeFlights(full, read(poll(0)).get_child("flights"));
    EXPECT_EQ(full.size(), 2u) << "the first two aircraft alone are flying";
    for (size_t k = 0; k < pages.size(); ++k) EXPECT_EQ(pages[k].copy, full) << "page " << k;
}

// Clients that poll with epochs of their own, each older than every window the
// pages' polls have noted (a page that slept, or a client that asks from some
// early epoch and never reads): one reply, the list since the start, answers
// them all, from one copy, instead of a list made for each; and each gets at
// least every change after its own epoch.
TEST_F(CommandGetStatsTest, ClientsWithEpochsOlderThanEveryWindowShareOneReply) {
    make(false, true);
    PollingServer server(*hub, config);
    ASSERT_TRUE(server.ready());
    // Twelve aircraft heard one after another: the list since each early epoch differs.
    for (uint32_t k = 0; k < 12; ++k) {
        const TestFrame frame = TestFrame(0x4CA100 + k, uint32_t(now)).typeCode(11).altitude(10000 + 100 * int(k));
        hub->handleMessage(boost::make_shared<Message>(frame.message), boost::make_shared<ModesData>(frame.data));
    }
    const uint64_t tableEpoch = hub->aircraftTable().epoch();
    ASSERT_GT(tableEpoch, 10u);
    server.poll(tableEpoch);  // a page's poll notes where the table stands

    auto merged = [](const std::string& text) {
        std::istringstream in(text);
        ptree out;
        boost::property_tree::read_json(in, out);
        PageCopy copy;
        mergeFlights(copy, out.get_child("stats.flights"));
        return copy;
    };
    std::set<const SharedBytes*> copies;
    std::set<size_t> ownSizes;  // each epoch's own list is another
    for (uint64_t epoch = 1; epoch <= 10; ++epoch) {
        SCOPED_TRACE(epoch);
        const PageCopy own = merged(reply(R"({"data":{"statsType":"flights","id":")" + std::to_string(epoch) + "\"}}"));
        ownSizes.insert(own.size());
        FakeConnection& client = server.poll(epoch);
        const NetConnection* net = client.netConnection();
        ASSERT_EQ(net->sharedQueue.size(), 1u);
        copies.insert(net->sharedQueue.front().bytes.get());
        const PageCopy copy = merged(chunkedBodyOf(client.sent()));
        for (const auto& aircraft : own) {
            ASSERT_EQ(copy.count(aircraft.first), 1u) << aircraft.first;
            for (const auto& key : aircraft.second) {
                EXPECT_EQ(copy.at(aircraft.first).at(key.first), key.second) << aircraft.first << " " << key.first;
            }
        }
    }
    EXPECT_EQ(ownSizes.size(), 10u);
    EXPECT_EQ(copies.size(), 1u);
}

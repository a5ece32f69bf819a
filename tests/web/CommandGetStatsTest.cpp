#include "web/CommandGetStats.h"

#include "core/LogCapture.h"
#include "codec/Message.h"
#include "core/ProgramConfig.h"
#include "tracking/StatisticsHub.h"
#include "tracking/TrackingTestSupport.h"
#include "web/JsonParserWrite.h"

#include <boost/asio/io_context.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

using boost::property_tree::ptree;

struct CommandGetStatsTest : ::testing::Test {
    boost::asio::io_context io;
    ProgramConfig config;
    std::unique_ptr<StatisticsHub> hub;
    std::unique_ptr<CommandGetStats> command;

    void make(bool metric = false, bool located = false) {
        StatisticsSettings settings;
        settings.metric = metric;
        if (located) {
            settings.receiver = ReceiverLocation::Position{double(34.5f), double(33.25f)};
        }
        hub = std::make_unique<StatisticsHub>(io, settings, [] { return at(kFeb10 + 3600); });
        command = std::make_unique<CommandGetStats>(*hub, config, "v.20210103");
    }
    // The compact reply text for a request body.
    std::string reply(const std::string& body) {
        std::istringstream in(body);
        ptree request;
        boost::property_tree::read_json(in, request);
        ptree out;
        out.put("status", "OK");
        command->execute(request, out);
        std::ostringstream text;
        boost::property_tree::json_parser::write_json_internal_tiny(text, out);
        return text.str();
    }
    // The "stats" of a type, or of a type with further keys given as `"type","key":"value"`.
    ptree stats(const std::string& type) {
        const std::string data = type.front() == '"' ? type : "\"" + type + "\"";
        std::istringstream in("{\"data\":{\"statsType\":" + data + "}}");
        ptree request;
        boost::property_tree::read_json(in, request);
        ptree out;
        out.put("status", "OK");
        command->execute(request, out);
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
    auto message = boost::make_shared<Message>();
    auto data = decoded(17, 0x4CA123, kFeb10 + 3600, 11);
    data->altitude = 35000;
    data->set(FieldAltitude);
    hub->handleMessage(message, positioned(data, 34.6, 33.1));

    const ptree flights = stats(R"("flights","id":"0","tid":"x")");
    EXPECT_EQ(flights.get<std::string>("M"), "false");
    EXPECT_EQ(flights.get<std::string>("s"), std::to_string(kFeb10 + 3600));
    const std::string epoch = flights.get<std::string>("epoch");
    EXPECT_EQ(flights.get_child("flights").front().second.get<std::string>("A"), "35000");
    // Epochs are 64-bit; one from before a restart (larger than ours) gets everything.
    EXPECT_EQ(stats(R"("flights","id":"18446744073709551615")").get_child("flights").size(), 1u);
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
                  std::to_string(kFeb10 + 3600) + "},\"additionalPoints\":\"\"}}\n");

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
                                               "RECEIVER_LON", "REFPOINT_LAT", "REFPOINT_LON", "REFPOINT_LABEL"};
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

}  // namespace

// The statistics' share of a frame's road: the hub's counting of every decoded
// message of the recorded mix (positions measured against a receiver), and the
// "getStats" "chart" reply that the statistics page asks for.
#include "codec/Message.h"
#include "codec/ModesData.h"
#include "codec/ModesDecoder.h"
#include "core/JsonFragments.h"
#include "core/ProgramConfig.h"
#include "tracking/StatisticsHub.h"
#include "web/CommandGetStats.h"
#include "web/JsonParserWrite.h"

#include "RecordedFrames.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Metric units and a receiver position, so the hub also measures each position's distance. The
// distances file is /dev/null, whose reads are empty and whose writes are dropped, so a run
// touches no real file.
StatisticsSettings benchSettings() {
    StatisticsSettings settings;
    settings.metric = true;
    settings.receiver = ReceiverLocation::Position{34.7, 33.0};
    settings.distancesFile = "/dev/null";
    return settings;
}

// A dotted ptree path makes nested children, so the request is {"data":{"statsType":"chart"}}.
boost::property_tree::ptree chartRequest() {
    boost::property_tree::ptree request;
    request.put("data.statsType", "chart");
    return request;
}

void BM_StatisticsHandleMessage(benchmark::State& state) {
    boost::asio::io_context io;
    StatisticsHub hub(io, benchSettings());
    // The mix is decoded once before timing, with the current time, so the loop measures only the
    // hub's counting; the same empty Message goes with every entry.
    const auto mix = decodedMix(int32_t(std::time(nullptr)));
    const auto message = boost::make_shared<Message>();
    for (auto _ : state) {
        for (const auto& data : mix) {
            hub.handleMessage(message, data);
        }
    }
    // Items are messages: 1000 iterations over a 50-entry mix report 50000.
    state.SetItemsProcessed(state.iterations() * int64_t(mix.size()));
}

void BM_GetStatsChart(benchmark::State& state) {
    boost::asio::io_context io;
    StatisticsHub hub(io, benchSettings());
    const auto message = boost::make_shared<Message>();
    // Twenty rounds of the mix fill the hub before timing, so the chart has counts to report.
    for (int round = 0; round < 20; ++round) {
        for (const auto& data : decodedMix(int32_t(std::time(nullptr)))) {
            hub.handleMessage(message, data);
        }
    }
    ProgramConfig config;
    CommandGetStats command(hub, config, "v.20210103");
    const boost::property_tree::ptree request = chartRequest();
    for (auto _ : state) {
        boost::property_tree::ptree reply;
        // status goes in first, and a ptree keeps its children in insertion order, so it leads the
        // written text.
        reply.put("status", "OK");
        JsonFragments fragments;
        command.execute(request, reply, fragments);
        std::ostringstream text;
        // The compact writer writes the tree together with the fragments the command filled; the
        // text's size goes to DoNotOptimize so the writing is not optimised away.
        boost::property_tree::json_parser::write_json_internal_tiny(text, reply, fragments);
        benchmark::DoNotOptimize(text.str().size());
    }
}

// The tree alone, of an empty hub: what the reply costs without the writer.
void BM_GetStatsChartTreeOnly(benchmark::State& state) {
    boost::asio::io_context io;
    StatisticsHub hub(io, benchSettings());
    ProgramConfig config;
    CommandGetStats command(hub, config, "v.20210103");
    const boost::property_tree::ptree request = chartRequest();
    for (auto _ : state) {
        boost::property_tree::ptree reply;
        JsonFragments fragments;
        command.execute(request, reply, fragments);
        benchmark::DoNotOptimize(reply.size());
    }
}

}  // namespace

// The reply benchmarks report microseconds; handleMessage keeps the library's default of
// nanoseconds.
BENCHMARK(BM_GetStatsChartTreeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatisticsHandleMessage);
BENCHMARK(BM_GetStatsChart)->Unit(benchmark::kMicrosecond);

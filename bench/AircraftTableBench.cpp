// The aircraft table's share of a frame's road (the recorded mix, decoded as
// the hub decodes it), and the aircraft replies of a busy table: "flights"
// for 1,000 aircraft, in full and incrementally, "tracks" with long tracks and
// "track" for a full track, split into the part under the table lock and the
// reply built after it.
#include "codec/Message.h"
#include "codec/ModesData.h"
#include "codec/ModesDecoder.h"
#include "core/JsonFragments.h"
#include "tracking/AircraftTable.h"
#include "tracking/StatsAircraft.h"
#include "web/AircraftReplies.h"
#include "web/JsonParserWrite.h"

#include "RecordedFrames.h"

#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace {

using boost::property_tree::ptree;

const uint32_t kNow = uint32_t(std::time(nullptr));

void BM_AircraftTableHandleMessage(benchmark::State& state) {
    AircraftTableSettings settings;
    settings.receiver = ReceiverLocation::Position{34.7, 33.0};
    AircraftTable table(settings, nullptr,
                        [] { return std::chrono::system_clock::time_point(std::chrono::seconds(kNow)); });
    const auto mix = decodedMix(int32_t(kNow));
    Message message;
    for (auto _ : state) {
        for (const auto& data : mix) table.handleMessage(message, *data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(mix.size()));
}

// A cruising aircraft's message; every one adds a track point (300 ft climbs).
ModesData cruising(uint32_t address, uint32_t time, int step) {
    ModesData data;
    data.df = 17;
    data.typeCode = 11;
    data.address = address;
    data.receiveTime = int32_t(time);
    data.lat = 40 + (address % 100) * 0.1 + step * 0.001;
    data.lon = 10 + (address / 100) * 0.1;
    data.altitude = 1000 + (step % 100) * 300;
    data.tt = 90;
    data.gs = 420;
    data.squawk = 0x1234;
    data.callsign = "ABC" + std::to_string(address % 1000);
    for (int field : {FieldLat, FieldLon, FieldAltitude, FieldTt, FieldGs, FieldSquawk, FieldCallsign}) {
        data.set(field);
    }
    return data;
}

// `aircraft` aircraft with `points` track points each, all heard at kNow.
void fillTable(AircraftTable& table, int aircraft, int points) {
    Message message;
    for (int step = 0; step < points; ++step) {
        for (int a = 0; a < aircraft; ++a) {
            table.handleMessage(message, cruising(0x400000 + uint32_t(a), kNow - uint32_t(points - step) / 100, step));
        }
    }
}

struct BusyTable {
    explicit BusyTable(int aircraft, int points)
        : table(settings(), nullptr,
                [this] { return std::chrono::system_clock::time_point(std::chrono::seconds(now)); }) {
        fillTable(table, aircraft, points);
    }
    static AircraftTableSettings settings() {
        AircraftTableSettings settings;
        settings.receiver = ReceiverLocation::Position{45, 12};
        return settings;
    }
    uint32_t now = kNow;
    AircraftTable table;
};

// A message, then the count of recent aircraft (what the weekly chart asks
// for each aircraft first heard today), with the readers' clock a second
// ahead of the messages' receive time.
void BM_MessageThenRecentCountClockAhead(benchmark::State& state) {
    BusyTable busy(int(state.range(0)), 1);
    busy.now = kNow + 1;
    Message message;
    int modeS = 0;
    int adsb = 0;
    int mlat = 0;
    int step = 1;
    for (auto _ : state) {
        busy.table.handleMessage(message, cruising(0x400000, kNow, ++step));
        busy.table.countRecentAircraft(modeS, adsb, mlat);
        benchmark::DoNotOptimize(modeS + adsb + mlat);
    }
}

// The count alone, at a table of many aircraft all heard within the last
// seconds, with the expiry pass of that second already made.
void BM_RecentCount(benchmark::State& state) {
    BusyTable busy(int(state.range(0)), 1);
    int modeS = 0;
    int adsb = 0;
    int mlat = 0;
    busy.table.countRecentAircraft(modeS, adsb, mlat);
    for (auto _ : state) {
        busy.table.countRecentAircraft(modeS, adsb, mlat);
        benchmark::DoNotOptimize(modeS + adsb + mlat);
    }
}

void BM_FlightsFull(benchmark::State& state) {
    BusyTable busy(int(state.range(0)), 2);
    for (auto _ : state) {
        ptree reply;
        JsonFragments fragments;
        writeFlights(busy.table.snapshot(false, 0, 0, 0), reply, fragments);
        const std::string text = boost::property_tree::json_parser::tinyJsonText(reply, fragments);
        benchmark::DoNotOptimize(text.size());
    }
}

void BM_FlightsIncremental(benchmark::State& state) {
    BusyTable busy(int(state.range(0)), 2);
    Message message;
    int step = 2;
    for (auto _ : state) {
        state.PauseTiming();
        const uint64_t seen = busy.table.epoch();
        for (int a = 0; a < state.range(0); ++a) {
            busy.table.handleMessage(message, cruising(0x400000 + uint32_t(a), kNow, step));
        }
        ++step;
        state.ResumeTiming();
        ptree reply;
        JsonFragments fragments;
        writeFlights(busy.table.snapshot(false, seen, 0, 0), reply, fragments);
        const std::string text = boost::property_tree::json_parser::tinyJsonText(reply, fragments);
        benchmark::DoNotOptimize(text.size());
    }
}

// The part of "flights" under the table lock, for a client that has seen nothing.
void BM_FlightsUnderLock(benchmark::State& state) {
    BusyTable busy(int(state.range(0)), 2);
    for (auto _ : state) {
        auto taken = busy.table.snapshot(false, 0, 0, 0);
        benchmark::DoNotOptimize(taken.size());
    }
}

// The part of "tracks" under the table lock: the snapshot of every aircraft and its points.
void BM_TracksUnderLock(benchmark::State& state) {
    BusyTable busy(1000, int(state.range(0)));
    for (auto _ : state) {
        auto taken = busy.table.snapshot(true, 0, 0, 0);
        benchmark::DoNotOptimize(taken.size());
    }
}

// The whole "tracks" reply: snapshot, reply and its text.
void BM_TracksReply(benchmark::State& state) {
    BusyTable busy(1000, int(state.range(0)));
    for (auto _ : state) {
        ptree reply;
        JsonFragments fragments;
        writeFlights(busy.table.snapshot(true, 0, 0, 0), reply, fragments);
        const std::string text = boost::property_tree::json_parser::tinyJsonText(reply, fragments);
        benchmark::DoNotOptimize(text.size());
    }
}

// "track": the flight profile of one aircraft with a full track, and its text.
void BM_TrackProfile(benchmark::State& state) {
    BusyTable busy(1, int(state.range(0)));
    for (auto _ : state) {
        ptree reply;
        JsonFragments fragments;
        writeProfile(*busy.table.profile(0x400000, 0), reply, fragments);
        const std::string text = boost::property_tree::json_parser::tinyJsonText(reply, fragments);
        benchmark::DoNotOptimize(text.size());
    }
}

// The part of "track" under the table lock: the choice of the profile's points.
void BM_TrackProfileUnderLock(benchmark::State& state) {
    BusyTable busy(1, int(state.range(0)));
    for (auto _ : state) {
        const auto profile = busy.table.profile(0x400000, 0);
        benchmark::DoNotOptimize(profile->profile.altPoints.data());
    }
}

}  // namespace

BENCHMARK(BM_AircraftTableHandleMessage);
BENCHMARK(BM_MessageThenRecentCountClockAhead)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecentCount)->Arg(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlightsFull)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlightsUnderLock)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlightsIncremental)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TracksUnderLock)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TracksReply)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackProfile)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackProfileUnderLock)->Arg(10000)->Unit(benchmark::kMillisecond);

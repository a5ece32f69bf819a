// Heap bytes per aircraft in each table an aircraft lives in, after a realistic
// feed (the recorded frames, their aircraft copied under many addresses), and
// heap bytes per stored track point after a long flight. The figures are the
// counters "bytes/aircraft" and "bytes/point"; the timing is of no interest.
//
// Bytes are counted as the C library hands them out (usable size plus its
// 8-byte chunk header), so rounding and per-block overhead are included.
#include "codec/Message.h"
#include "codec/ModesData.h"
#include "codec/ModesDecoder.h"
#include "codec/ReceiverLocation.h"
#include "codec/SbsMsgWriter.h"
#include "routing/DuplicateFilter.h"
#include "routing/FatsvTable.h"
#include "routing/GlobesTable.h"
#include "routing/ModesFilter.h"
#include "tracking/AircraftTable.h"
#include "tracking/AircraftTrack.h"

#include "RecordedFrames.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <vector>

namespace {

std::atomic<int64_t> heapBytes{0};

constexpr size_t kChunkHeader = 8;

}  // namespace

void* operator new(size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) throw std::bad_alloc();
    heapBytes.fetch_add(int64_t(malloc_usable_size(block) + kChunkHeader), std::memory_order_relaxed);
    return block;
}

void operator delete(void* block) noexcept {
    if (!block) return;
    heapBytes.fetch_sub(int64_t(malloc_usable_size(block) + kChunkHeader), std::memory_order_relaxed);
    std::free(block);
}

void operator delete(void* block, size_t) noexcept {
    operator delete(block);
}

namespace {

constexpr int32_t kStart = 1700000000;
// The recording is replayed over this many seconds, so that every aircraft is
// still in every table (the Zovar-E and FATSV tables forget one after 60 s).
constexpr int kFeedSeconds = 50;

uint32_t addressOf(const std::vector<uint8_t>& frame) {
    return hasAnnouncedAddress(frame[0] >> 3) ? uint32_t(frame[1]) << 16 | uint32_t(frame[2]) << 8 | frame[3]
                                              : modesCrcResidual(frame.data(), uint32_t(frame.size()));
}

// The recorded frames, each aircraft of the recording copied under `copies`
// sets of addresses (parity rewritten to match), as the hub receives them.
// Only the aircraft that announce their address are kept, as the address
// filter of a station keeps them; the replies of the others are noise.
std::vector<boost::shared_ptr<Message>> realisticFrames(int copies) {
    std::vector<std::vector<uint8_t>> frames;
    std::set<uint32_t> announced;
    for (const auto& frame : recordedFrames()) {
        if (hasAnnouncedAddress(frame[0] >> 3)) announced.insert(addressOf(frame));
    }
    for (const auto& frame : recordedFrames()) {
        if (announced.count(addressOf(frame))) frames.push_back(frame);
    }
    std::map<uint32_t, uint32_t> rank;  // recorded address -> its index
    std::vector<uint32_t> addresses;
    for (const auto& frame : frames) {
        addresses.push_back(addressOf(frame));
        rank.emplace(addresses.back(), uint32_t(rank.size()));
    }
    static ReceiverLocation location;
    std::vector<boost::shared_ptr<Message>> messages;
    for (size_t k = 0; k < frames.size(); ++k) {
        for (int copy = 0; copy < copies; ++copy) {
            std::vector<uint8_t> frame = frames[k];
            const uint32_t address = 0x100000 + uint32_t(copy) * uint32_t(rank.size()) + rank[addresses[k]];
            // The residual of an announced frame is its interrogator code (DF11) or 0.
            stampAddress(frame, address, modesCrcResidual(frame.data(), uint32_t(frame.size())));
            auto message = boost::make_shared<Message>();
            message->frame.assign(frame.begin(), frame.end());
            message->source = &location;
            message->receiveTime = kStart + int32_t(k * kFeedSeconds / frames.size());
            messages.push_back(message);
        }
    }
    return messages;
}

// The same frames decoded as the hub decodes them.
std::vector<boost::shared_ptr<ModesData>> realisticFeed(int copies) {
    ModesDecoder decoder;
    std::vector<boost::shared_ptr<ModesData>> feed;
    for (const auto& message : realisticFrames(copies)) {
        auto data = boost::make_shared<ModesData>();
        if (decoder.decode(message, data)) feed.push_back(data);
    }
    return feed;
}

size_t aircraftIn(const std::vector<boost::shared_ptr<ModesData>>& feed) {
    std::set<uint32_t> addresses;
    for (const auto& data : feed) addresses.insert(data->address);
    return addresses.size();
}

// Feeds `feed` to a table made by `make` and reports its heap bytes per aircraft.
template <typename Make, typename Feed>
void measurePerAircraft(benchmark::State& state, Make make, Feed feedOne) {
    const auto feed = realisticFeed(int(state.range(0)));
    const size_t aircraft = aircraftIn(feed);
    int64_t bytes = 0;
    for (auto _ : state) {
        const int64_t before = heapBytes.load();
        auto table = make();
        for (const auto& data : feed) feedOne(*table, data);
        bytes = heapBytes.load() - before;
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.counters["aircraft"] = double(aircraft);
    state.counters["bytes/aircraft"] = double(bytes) / double(aircraft);
}

AircraftTableSettings stationSettings() {
    AircraftTableSettings settings;
    settings.receiver = ReceiverLocation::Position{34.7, 33.0};
    return settings;
}

std::chrono::system_clock::time_point feedEnd() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(kStart + kFeedSeconds));
}

void BM_MemoryAircraftTable(benchmark::State& state) {
    Message message;
    message.signal = 40;
    measurePerAircraft(
        state, [] { return std::make_unique<AircraftTable>(stationSettings(), nullptr, [] { return feedEnd(); }); },
        [&](AircraftTable& table, const boost::shared_ptr<ModesData>& data) { table.handleMessage(message, *data); });
}

void BM_MemoryGlobesTable(benchmark::State& state) {
    measurePerAircraft(
        state, [] { return std::make_unique<GlobesTable>([] { return feedEnd(); }); },
        [](GlobesTable& table, const boost::shared_ptr<ModesData>& data) { table.update(data); });
}

void BM_MemoryFatsvTable(benchmark::State& state) {
    boost::asio::io_context ioContext;
    measurePerAircraft(
        state,
        [&] {
            return std::make_unique<FatsvTable>(
                ioContext, [](const std::string&) {}, [] { return feedEnd(); });
        },
        [](FatsvTable& table, const boost::shared_ptr<ModesData>& data) { table.update(data); });
}

void BM_MemoryDuplicateFilter(benchmark::State& state) {
    measurePerAircraft(
        state,
        [] {
            auto filter = std::make_unique<DuplicateFilter>();
            filter->setThreshold(2);
            return filter;
        },
        [](DuplicateFilter& filter, const boost::shared_ptr<ModesData>& data) { filter.check(*data); });
}

void BM_MemoryModesFilter(benchmark::State& state) {
    boost::asio::io_context ioContext;
    measurePerAircraft(
        state,
        [&] {
            // The program's default validation.
            auto filter = std::make_unique<ModesFilter>(ioContext, [] { return feedEnd(); });
            filter->setExpire(20);
            filter->setAdsbValidation(6, 60);
            return filter;
        },
        [](ModesFilter& filter, const boost::shared_ptr<ModesData>& data) {
            // The hub's parity check runs before it: a clean squitter has residual 0.
            ModesData checked = *data;
            if (checked.df >= 17 && checked.df <= 19) {
                checked.crcResidual = 0;
                checked.set(FieldCrcResidual);
            }
            filter.check(checked);
        });
}

void BM_MemorySbsAircraftState(benchmark::State& state) {
    std::string line;
    measurePerAircraft(
        state, [] { return std::make_unique<SbsMsgWriter>([] { return feedEnd(); }); },
        [&](SbsMsgWriter& writer, const boost::shared_ptr<ModesData>& data) {
            // Every aircraft as a multilateration result: the writer keeps its state.
            writer.aircraft(data->address).merge(data);
        });
}

// What the position decoder keeps per aircraft (its even and odd frames).
void BM_MemoryModesDecoder(benchmark::State& state) {
    const auto frames = realisticFrames(int(state.range(0)));
    auto data = boost::make_shared<ModesData>();
    size_t aircraft = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const int64_t before = heapBytes.load();
        auto decoder = std::make_unique<ModesDecoder>();
        std::set<uint32_t> addresses;
        for (const auto& message : frames) {
            if (decoder->decode(message, data)) addresses.insert(data->address);
        }
        aircraft = addresses.size();
        bytes = heapBytes.load() - before;
        state.PauseTiming();
        bytes -= int64_t(aircraft) * 48;  // the set's own nodes, roughly
        decoder.reset();
        state.ResumeTiming();
    }
    state.counters["aircraft"] = double(aircraft);
    state.counters["bytes/aircraft"] = double(bytes) / double(aircraft);
}

BENCHMARK(BM_MemoryAircraftTable)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryGlobesTable)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryFatsvTable)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryDuplicateFilter)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryModesFilter)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemorySbsAircraftState)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryModesDecoder)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

// A long flight: every message turns the course by 5 degrees, so each adds a
// point, and a one-point track is the base to subtract; and the whole track
// with its object, which is what a short one costs.
void BM_MemoryPerTrackPoint(benchmark::State& state) {
    const int points = int(state.range(0));
    int64_t bytes = 0;
    int64_t whole = 0;  // the track with its object
    size_t stored = 0;
    for (auto _ : state) {
        ModesData data;
        data.df = 17;
        data.typeCode = 11;
        data.address = 0x4CA123;
        for (int field : {FieldLat, FieldLon, FieldAltitude, FieldTt, FieldGs}) data.set(field);
        data.altitude = 35000;
        data.gs = std::sqrt(double(430 * 430 + 17 * 17));
        const int64_t empty = heapBytes.load();
        auto track = std::make_unique<AircraftTrack>();
        int64_t base = 0;
        for (int i = 0; i < points; ++i) {
            data.receiveTime = kStart + i * 4;
            data.lat = 40 + i * 0.004;
            data.lon = 10 + i * 0.001;
            data.tt = (i * 5) % 360;
            if (i == 1) base = heapBytes.load();
            track->addPosition(data, uint64_t(1000 + i * 1000));
        }
        bytes = heapBytes.load() - base;
        whole = heapBytes.load() - empty;
        stored = track->pointCount();
        state.PauseTiming();
        track.reset();
        state.ResumeTiming();
    }
    state.counters["points"] = double(stored);
    state.counters["bytes/point"] = double(bytes) / double(stored - 1);
    state.counters["bytes/track"] = double(whole);
}

BENCHMARK(BM_MemoryPerTrackPoint)->Arg(3)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

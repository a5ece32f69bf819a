// The relay's own work per frame, without the sockets: a Beast stream cut into
// frames by a Decoder, each frame's whole road through the hub (checks, filters,
// field decoding), and its encodings queued for one consumer per format as a
// TCP session queues them; once more with the statistics of the web side on the
// road, which may cost at most 100 ns a frame; and the whole station's road
// (Zovar-E table, statistics, aircraft table) for thousands of aircraft at once,
// where every per-aircraft lookup is a likely cache miss.
#include "codec/Decoder.h"
#include "codec/ModesDecoder.h"
#include "codec/ModesMessage.h"
#include "codec/SbsMsgWriter.h"
#include "routing/BaseOutputServer.h"
#include "routing/DuplicateFilter.h"
#include "routing/GlobesTable.h"
#include "routing/ModesFilter.h"
#include "routing/ServerManager.h"
#include "routing/WriteQueue.h"
#include "tracking/StatisticsHub.h"

#include "RecordedFrames.h"

#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Every heap allocation of the process, so that the benchmark can tell how many
// the road makes per frame once it has warmed up.
namespace {
std::atomic<uint64_t> heapAllocations{0};
}  // namespace

void* operator new(size_t size) {
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, size_t) noexcept {
    std::free(block);
}

namespace {

// The extended squitters of the recorded mix, sent by `aircraft` aircraft each,
// interleaved as many aircraft in view interleave; counts its frames.
std::vector<uint8_t> manyAircraftStream(uint32_t aircraft, size_t& frames) {
    std::vector<std::vector<uint8_t>> templates;
    for (const char* hex : kFrames) {
        auto frame = frameBytes(hex);
        if (frame.size() == 14 && (frame[0] >> 3) == 17) templates.push_back(frame);
    }
    std::vector<uint8_t> stream;
    frames = 0;
    uint64_t clock = 0x1A0000000000ull;
    for (const auto& pattern : templates) {
        for (uint32_t i = 0; i < aircraft; ++i) {
            // A stride through the aircraft, so that neighbours in the stream are far apart in memory.
            const uint32_t address = 0x300000 + (i * 40503u) % 0x100000;
            ModesMessage message;
            message.format = FormatCode::Bin;
            message.frame.assign(pattern.begin(), pattern.end());
            stampAddress(message.frame, address);
            clock += 12345;
            for (int k = 0; k < 6; ++k) message.timestamp[k] = uint8_t(clock >> (8 * (5 - k)));
            message.signal = uint8_t(i);
            message.toBeast(stream);
            ++frames;
        }
    }
    return stream;
}

// One consumer that takes every buffer as a TCP session does, and whose
// "socket" takes everything at once.
class QueueingOutput : public BaseOutputServer {
public:
    using BaseOutputServer::BaseOutputServer;
    void send(const SharedBuffer& buffer) override {
        if (queue.push(buffer) == WriteQueue::Push::WriteNow) {
            bytes += queue.beginWrite().size();
            queue.finishWrite();
        }
    }
    bool takesBatches() const override { return true; }
    WriteQueue queue;
    size_t bytes = 0;
};

// With `manyAircraft`, the stream of that many aircraft and the Zovar-E table
// on the road as well; else the recorded mix.
void relay(benchmark::State& state, std::vector<FormatCode> formats, bool statistics = false,
           uint32_t manyAircraft = 0) {
    boost::asio::io_context io;
    ModesFilter modesFilter(io);
    ModesDecoder modesDecoder;
    DuplicateFilter duplicateFilter;
    SbsMsgWriter sbsMsgWriter;
    // Every address confirmed at its first frame, as in the end-to-end benchmark.
    modesFilter.setAdsbValidation(1, 1);
    modesFilter.setModesValidation(1, 1);
    modesFilter.setRejectUnassigned(false);
    ServerManager hub(io, modesFilter, modesDecoder, duplicateFilter, sbsMsgWriter);
    for (FormatCode format : formats) {
        hub.addOutput(format, boost::make_shared<QueueingOutput>(io));
    }
    GlobesTable globes;
    if (manyAircraft != 0) hub.addTable(globes);
    std::unique_ptr<StatisticsHub> statisticsHub;
    if (statistics) {
        // With a receiver, so that positions are measured too.
        StatisticsSettings settings;
        settings.metric = true;
        settings.receiver = ReceiverLocation::Position{34.7, 33.0};
        statisticsHub = std::make_unique<StatisticsHub>(io, settings);
        hub.setStatistics(statisticsHub.get(), statisticsHub.get());
    }
    Decoder decoder(io, hub, "inServer(30004) 127.0.0.1:50000", false, "");
    decoder.start();
    size_t frames = kFramesPerStream;
    const auto stream = manyAircraft != 0 ? manyAircraftStream(manyAircraft, frames) : recordedStream(true);
    // About one 10 ms slice of 10,000 aircraft for many.
    const size_t chunk = manyAircraft != 0 ? 16384 : 8192;
    const auto feed = [&]() {
        for (size_t at = 0; at < stream.size(); at += chunk) {
            const int32_t n = int32_t(std::min<size_t>(chunk, stream.size() - at));
            benchmark::DoNotOptimize(decoder.decode(stream.data() + at, n));
        }
    };
    feed();  // tables, maps and buffers reach their steady sizes
    const uint64_t allocationsBefore = heapAllocations.load();
    for (auto _ : state) {
        feed();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames));
    state.counters["allocations/frame"] =
        double(heapAllocations.load() - allocationsBefore) / double(state.iterations() * frames);
    decoder.stop();
    hub.stop();
}

// The full station's road for many aircraft: the Zovar-E table and the
// statistics with the aircraft table behind them, one Beast consumer.
void BM_RelayStationManyAircraft(benchmark::State& state) {
    relay(state, {FormatCode::Beast}, true, uint32_t(state.range(0)));
}

void BM_RelayBeastAvr(benchmark::State& state) {
    relay(state, {FormatCode::Beast, FormatCode::Avr});
}
void BM_RelayBeastAvrStatistics(benchmark::State& state) {
    relay(state, {FormatCode::Beast, FormatCode::Avr}, true);
}
void BM_RelayBeastAvrMsg(benchmark::State& state) {
    relay(state, {FormatCode::Beast, FormatCode::Avr, FormatCode::Msg});
}
void BM_RelayFiveFormats(benchmark::State& state) {
    relay(state, {FormatCode::Beast, FormatCode::Avr, FormatCode::AvrMlat, FormatCode::Sbs30006, FormatCode::Sbs10001});
}

}  // namespace

BENCHMARK(BM_RelayBeastAvr);
BENCHMARK(BM_RelayBeastAvrStatistics);
BENCHMARK(BM_RelayBeastAvrMsg);
BENCHMARK(BM_RelayFiveFormats);
BENCHMARK(BM_RelayStationManyAircraft)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond);

// The hot path of every input: a stream cut into frames, each frame's parity
// checked, and each frame written once in every per-message output format.
#include "codec/Crc.h"
#include "codec/Decoder.h"
#include "codec/ModesMessage.h"

#include "RecordedFrames.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Stands in for the hub's first steps (parity) and, when asked, its fan-out:
// one shared buffer per output format, as the outputs receive it.
class HubStandIn : public MessageSink {
public:
    explicit HubStandIn(bool encode) : encode_(encode) {}

    // A frame counts as accepted when its CRC residual is 0. With encode_ false the method stops
    // there, so the parity-only benchmarks time framing plus parity alone. Otherwise each message
    // gets four freshly allocated shared buffers, so their allocation is part of the measured
    // cost.
    void handleMessage(const boost::shared_ptr<ModesMessage>& message) override {
        accepted += modesCrcResidual(message->frame.data(), message->length()) == 0;
        if (!encode_) {
            return;
        }
        auto beast = boost::make_shared<std::vector<uint8_t>>();
        auto sbs = boost::make_shared<std::vector<uint8_t>>();
        auto avr = boost::make_shared<std::vector<uint8_t>>();
        auto avrMlat = boost::make_shared<std::vector<uint8_t>>();
        message->toBeast(*beast);
        message->toSbsBinary(*sbs);
        message->toAvr(*avr);
        message->toAvrMlat(*avrMlat);
        // The sum depends on all four encodings, giving runStream's DoNotOptimize a value that
        // keeps every write live.
        bytes += beast->size() + sbs->size() + avr->size() + avrMlat->size();
    }

    // Public, read after the timed loop, and never reset, so they accumulate over all iterations.
    uint64_t accepted = 0;
    uint64_t bytes = 0;

private:
    bool encode_;
};

// One Decoder is started before the loop and reused, so after the first pass it has already seen
// the stream. The stream is fed in 1024-byte slices with a shorter last one: a 2500-byte stream
// goes in as 1024, 1024 and 452 bytes.
void runStream(benchmark::State& state, bool beast, bool encode) {
    const auto stream = recordedStream(beast);
    boost::asio::io_context io;
    HubStandIn hub(encode);
    Decoder decoder(io, hub, "bench", false, "");
    decoder.start();
    constexpr size_t kRead = 1024;  // a TCP session's read buffer
    for (auto _ : state) {
        for (size_t offset = 0; offset < stream.size(); offset += kRead) {
            decoder.decode(stream.data() + offset, int32_t(std::min(kRead, stream.size() - offset)));
        }
    }
    benchmark::DoNotOptimize(hub.accepted);
    benchmark::DoNotOptimize(hub.bytes);
    // Items come from the constant kFramesPerStream, not from hub.accepted, so rejected frames
    // still count.
    state.SetItemsProcessed(int64_t(state.iterations()) * kFramesPerStream);
}

// A connection's first reads: the stream is still being detected.
void runNewConnection(benchmark::State& state, bool beast) {
    // A new Decoder is built in every iteration, so each pass starts with format detection. Only
    // the first min(4096, stream size) bytes are fed, and throughput is reported in bytes rather
    // than frames.
    const auto stream = recordedStream(beast);
    constexpr size_t kFirstBytes = 4096;
    const size_t length = std::min(kFirstBytes, stream.size());
    boost::asio::io_context io;
    HubStandIn hub(false);
    for (auto _ : state) {
        Decoder decoder(io, hub, "bench", false, "");
        constexpr size_t kRead = 1024;
        for (size_t offset = 0; offset < length; offset += kRead) {
            decoder.decode(stream.data() + offset, int32_t(std::min(kRead, length - offset)));
        }
    }
    benchmark::DoNotOptimize(hub.accepted);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}

// The boolean given to recordedStream picks the Beast or the AVR recording; the second flag turns
// the four encodings on.
void BM_BeastFramesParity(benchmark::State& state) {
    runStream(state, true, false);
}
void BM_AvrFramesParity(benchmark::State& state) {
    runStream(state, false, false);
}
void BM_BeastFramesParityFourEncodings(benchmark::State& state) {
    runStream(state, true, true);
}
void BM_AvrFramesParityFourEncodings(benchmark::State& state) {
    runStream(state, false, true);
}

void BM_BeastNewConnection(benchmark::State& state) {
    runNewConnection(state, true);
}
void BM_AvrNewConnection(benchmark::State& state) {
    runNewConnection(state, false);
}

}  // namespace

BENCHMARK(BM_BeastFramesParity);
BENCHMARK(BM_AvrFramesParity);
BENCHMARK(BM_BeastFramesParityFourEncodings);
BENCHMARK(BM_AvrFramesParityFourEncodings);
BENCHMARK(BM_BeastNewConnection);
BENCHMARK(BM_AvrNewConnection);

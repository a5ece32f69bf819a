// Field decoding of the recorded frame mix, as the hub runs it for every frame
// that passed its checks: a fresh record per frame, the shared position state.
#include "codec/Message.h"
#include "codec/ModesData.h"
#include "codec/ModesDecoder.h"
#include "codec/ReceiverLocation.h"

#include "RecordedFrames.h"

#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>

#include <string>
#include <vector>

namespace {

void BM_DecodeRecordedFrames(benchmark::State& state) {
    const auto frames = recordedFrames();
    ReceiverLocation location;
    std::vector<boost::shared_ptr<Message>> messages;
    for (const auto& frame : frames) {
        auto message = boost::make_shared<Message>();
        message->frame.assign(frame.begin(), frame.end());
        message->source = &location;
        messages.push_back(message);
    }
    ModesDecoder decoder;
    int32_t time = 1700000000;
    uint64_t decoded = 0;
    for (auto _ : state) {
        // About as many frames per second as a busy receiver delivers.
        ++time;
        for (auto& message : messages) {
            message->receiveTime = time;
            auto data = boost::make_shared<ModesData>();
            decoded += decoder.decode(message, data);
        }
    }
    benchmark::DoNotOptimize(decoded);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(messages.size()));
    state.counters["frames"] = double(messages.size());
}

// Position frames of many aircraft from two inputs whose clocks are a second
// apart, their frames interleaved: the decoder's per-second purge must not
// take turns with them at walking every aircraft.
void BM_DecodeManyAircraftTwoClocks(benchmark::State& state) {
    const auto aircraft = uint32_t(state.range(0));
    ReceiverLocation location;
    std::vector<boost::shared_ptr<Message>> messages;
    const uint8_t even[] = {0x8D, 0, 0, 0, 0x58, 0xAB, 0x03, 0x1C, 0x44, 0x68, 0x49, 0, 0, 0};
    for (uint32_t i = 0; i < aircraft; ++i) {
        const uint32_t address = 0x380000 + (i * 40503u) % 0x80000;
        auto message = boost::make_shared<Message>();
        message->frame.assign(std::begin(even), std::end(even));
        stampAddress(message->frame, address);
        message->source = &location;
        messages.push_back(message);
    }
    ModesDecoder decoder;
    const int32_t time = 1700000000;
    uint64_t decoded = 0;
    size_t next = 0;
    for (auto _ : state) {
        auto& message = messages[next];
        message->receiveTime = time + int32_t(next & 1);
        next = next + 1 == messages.size() ? 0 : next + 1;
        auto data = boost::make_shared<ModesData>();
        decoded += decoder.decode(message, data);
    }
    benchmark::DoNotOptimize(decoded);
}

}  // namespace

BENCHMARK(BM_DecodeRecordedFrames);
BENCHMARK(BM_DecodeManyAircraftTwoClocks)->Arg(10000);

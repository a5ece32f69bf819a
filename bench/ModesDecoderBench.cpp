// Field decoding of the recorded frame mix, as the hub runs it for every frame
// that passed its checks: a fresh record per frame, the shared position state.
#include "codec/Crc.h"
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

}  // namespace

BENCHMARK(BM_DecodeRecordedFrames);

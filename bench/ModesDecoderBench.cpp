// Field decoding of the recorded frame mix, as the hub runs it for every frame
// that passed its checks: a fresh record per frame, the shared position state.
#include "codec/Crc.h"
#include "codec/Message.h"
#include "codec/ModesData.h"
#include "codec/ModesDecoder.h"
#include "codec/ReceiverLocation.h"

#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>

#include <cctype>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string kDataDir = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/../tests/data/";

// Whether the hub would hand the frame to the decoder.
bool passesHubChecks(const std::vector<uint8_t>& frame) {
    if (frame.size() < 7) return false;
    const int df = frame[0] >> 3;
    switch (df) {
    case 0:
    case 4:
    case 5:
        return frame.size() == 7;
    case 11:
        return true;
    case 16:
    case 20:
    case 21:
    case 24:
        return frame.size() == 14;
    case 17:
    case 18:
    case 19:
        return frame.size() == 14 && modesCrcResidual(frame.data(), uint32_t(frame.size())) == 0;
    default:
        return false;
    }
}

// Every frame of both recordings (bare hex lines and AVR lines).
std::vector<std::vector<uint8_t>> recordedFrames() {
    std::vector<std::vector<uint8_t>> frames;
    for (const char* name : {"modes-go-example1.txt", "adsbspy-avr-with-suffix.txt"}) {
        std::ifstream in(kDataDir + name);
        if (!in) throw std::runtime_error("cannot read " + kDataDir + name);
        std::string line;
        while (std::getline(in, line)) {
            std::string hex = line[0] == '*' ? line.substr(1, line.find(';') - 1) : line;
            while (!hex.empty() && !std::isxdigit(static_cast<unsigned char>(hex.back()))) hex.pop_back();
            std::vector<uint8_t> frame;
            for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                frame.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
            }
            if (passesHubChecks(frame)) frames.push_back(frame);
        }
    }
    return frames;
}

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

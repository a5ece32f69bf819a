#pragma once

#include "codec/Crc.h"
#include "codec/Message.h"
#include "codec/ModesData.h"
#include "codec/ModesDecoder.h"
#include "codec/ModesMessage.h"

#include <boost/make_shared.hpp>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// Recorded frames (eastern Mediterranean), a mix of long and short replies,
// repeated into the streams the benchmarks feed.
constexpr const char* kFrames[] = {
    "8D4BAB4558AB031C446849B72535",
    "8D4BAB4558AB031AD4684F784E4F",
    "8D4BAB45990812BA30044D042478",
    "A00015308037E93A3FFCEAB5B1BE",
    "A000153020508673E1982065D86C",
    "A0001530C07E03F0A800008F5A4F",
    "A0001530BFBA2730BFF400D092B3",
    "8D4690F9EA3E9860013C0896EEC6",
    "A0000D19E43A9F2D615C28EA45B8",
    "5D4690F9210E4F",
    "8D4690F9990DAE0E305C34E608F7",
    "5D4690F9210E4F",
    "A800072D8037E939E004EA8ED772",
    "5D4690F9210E41",
    "02E195301AD7B8",
    "8D4BAB4558AB031C446849B72535",
};
constexpr int kFramesPerStream = 4096;

inline const std::string kDataDir =
    std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/../tests/data/";

// The bytes of a frame written as hex digits, two a byte.
inline std::vector<uint8_t> frameBytes(const std::string& hex) {
    std::vector<uint8_t> frame;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) frame.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return frame;
}

// Whether frames of downlink format `df` carry their address in bytes 1-3
// rather than overlaid on their parity.
inline bool hasAnnouncedAddress(int df) {
    return df == 11 || (df >= 17 && df <= 19);
}

// The frame as the aircraft `address` would send it: the address in bytes 1-3
// and `interrogator` (the interrogator code of a DF11 reply) overlaid on the
// parity where the format announces it, else the address overlaid on the parity.
template <typename Frame>
void stampAddress(Frame& frame, uint32_t address, uint32_t interrogator = 0) {
    const uint32_t n = uint32_t(frame.size());
    uint32_t overlay = address;
    if (hasAnnouncedAddress(frame[0] >> 3)) {
        overlay = interrogator;
        frame[1] = uint8_t(address >> 16);
        frame[2] = uint8_t(address >> 8);
        frame[3] = uint8_t(address);
    }
    const uint32_t parity = modesCrc24(frame.data(), n - 3) ^ overlay;
    frame[n - 3] = uint8_t(parity >> 16);
    frame[n - 2] = uint8_t(parity >> 8);
    frame[n - 1] = uint8_t(parity);
}

// The recorded mix as a receiver sends it, in Beast or else AVR framing, its
// clock 12345 ticks a frame apart.
inline std::vector<uint8_t> recordedStream(bool beast) {
    std::vector<uint8_t> stream;
    for (int i = 0; i < kFramesPerStream; ++i) {
        const auto frame = frameBytes(kFrames[i % 16]);
        ModesMessage message;
        message.format = FormatCode::Bin;
        const uint64_t clock = 0x1A0000000000ull + uint64_t(i) * 12345;
        for (int k = 0; k < 6; ++k) message.timestamp[k] = uint8_t(clock >> (8 * (5 - k)));
        message.signal = uint8_t(i);
        message.frame.assign(frame.begin(), frame.end());
        if (beast) {
            message.toBeast(stream);
        } else {
            message.toAvr(stream);
        }
    }
    return stream;
}

// The recorded mix, decoded once as the hub's road decodes it, received from
// `now` on at a thousand frames a second.
inline std::vector<boost::shared_ptr<ModesData>> decodedMix(int32_t now) {
    ModesDecoder decoder;
    std::vector<boost::shared_ptr<ModesData>> out;
    for (int i = 0; i < kFramesPerStream; ++i) {
        const auto frame = frameBytes(kFrames[i % 16]);
        auto message = boost::make_shared<Message>();
        message->frame.assign(frame.begin(), frame.end());
        message->receiveTime = now + i / 1000;
        auto data = boost::make_shared<ModesData>();
        if (decoder.decode(message, data)) out.push_back(data);
    }
    return out;
}

// Whether the hub would hand the frame to the decoder.
inline bool passesHubChecks(const std::vector<uint8_t>& frame) {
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
inline std::vector<std::vector<uint8_t>> recordedFrames() {
    std::vector<std::vector<uint8_t>> frames;
    for (const char* name : {"modes-go-example1.txt", "adsbspy-avr-with-suffix.txt"}) {
        std::ifstream in(kDataDir + name);
        if (!in) throw std::runtime_error("cannot read " + kDataDir + name);
        std::string line;
        while (std::getline(in, line)) {
            std::string hex = line[0] == '*' ? line.substr(1, line.find(';') - 1) : line;
            while (!hex.empty() && !std::isxdigit(static_cast<unsigned char>(hex.back()))) hex.pop_back();
            auto frame = frameBytes(hex);
            if (passesHubChecks(frame)) frames.push_back(frame);
        }
    }
    return frames;
}

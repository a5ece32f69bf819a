// Every kind of receiver stream, built from recorded frames, must give the same
// messages however the connection happens to cut it into reads.
#include "codec/Decoder.h"

#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace {

std::string readDataFile(const std::string& name) {
    const char* folder = std::getenv("ORVANE_TEST_DATA");
    std::ifstream file(std::string(folder ? folder : "../data") + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// One frame as the stream is expected to deliver it.
struct Expected {
    FormatCode format;
    std::vector<uint8_t> timestamp;
    uint8_t signal;
    std::vector<uint8_t> frame;
};

std::string describe(FormatCode format, bool mlat, const std::string& timestamp, uint8_t signal,
                     const std::string& frame) {
    return std::string(formatName(format)) + (mlat ? " mlat" : "") + " @" + timestamp + " s" + std::to_string(signal) +
           " " + frame;
}

std::string describe(const ModesMessage& m) {
    return describe(m.format, m.mlat, toHex(m.timestamp), m.signal, toHex(m.frame));
}

std::string describe(const Expected& e) {
    return describe(e.format, false, toHex(e.timestamp), e.signal, toHex(e.frame));
}

struct Stream {
    std::string name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> expected;
};

// The clock and signal of frame i: chosen so that 0x1A and DLE bytes turn up
// in every position that the framings escape.
std::vector<uint8_t> clockOf(size_t i) {
    const uint64_t value = 0x1A10001A1000ull + i * 0x0101010101ull + (i % 7 == 0 ? 0x1A : 0);
    std::vector<uint8_t> out(6);
    for (int k = 0; k < 6; ++k) out[k] = uint8_t(value >> (8 * (5 - k)));
    return out;
}

uint8_t signalOf(size_t i) {
    return uint8_t(i * 13);
}

ModesMessage messageOf(const std::vector<uint8_t>& clock, uint8_t signal, const std::vector<uint8_t>& frame) {
    ModesMessage message;
    message.format = FormatCode::Bin;
    std::copy(clock.begin(), clock.end(), message.timestamp.begin());
    message.signal = signal;
    message.frame.assign(frame.begin(), frame.end());
    return message;
}

std::vector<Stream> buildStreams() {
    std::vector<Stream> streams;

    // Recorded AVR lines, as the receiver wrote them (with its own fields after the frame).
    const std::string avrText = readDataFile("adsbspy-avr-with-suffix.txt");
    Stream avr{"avr", std::vector<uint8_t>(avrText.begin(), avrText.end()), {}};
    Stream avrMlat{"avrmlat", {}, {}};
    for (const auto& line : lines(avrText)) {
        const std::string frameHex = line.substr(1, line.find(';') - 1);
        const auto frame = hexBytes(frameHex);
        avr.expected.push_back(describe(Expected{FormatCode::Avr, std::vector<uint8_t>(6), 0, frame}));
        // Timestamped lines carry the receiver's clock field of the same line.
        const std::string clockHex = "0000" + line.substr(line.find(';') + 1, 8);
        const std::string mlatLine = "@" + clockHex + frameHex + ";\r\n";
        avrMlat.bytes.insert(avrMlat.bytes.end(), mlatLine.begin(), mlatLine.end());
        avrMlat.expected.push_back(describe(Expected{FormatCode::AvrMlat, hexBytes(clockHex), 0, frame}));
    }
    streams.push_back(avr);
    streams.push_back(avrMlat);

    // Beast and SBS binary streams of the recorded bare frames, written by the
    // encoders the outputs use.
    Stream beast{"beast", {}, {}};
    Stream sbs{"sbs", {}, {}};
    const auto frames = lines(readDataFile("modes-go-example1.txt"));
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto frame = hexBytes(frames[i]);
        const auto clock = clockOf(i);
        const ModesMessage message = messageOf(clock, signalOf(i), frame);
        EXPECT_TRUE(message.toBeast(beast.bytes));
        beast.expected.push_back(describe(Expected{FormatCode::Beast, clock, signalOf(i), frame}));
        EXPECT_TRUE(message.toSbsBinary(sbs.bytes));
        const std::vector<uint8_t> lowClock = {0, 0, 0, clock[3], clock[4], clock[5]};
        sbs.expected.push_back(describe(Expected{FormatCode::Sbs10001, lowClock, 0, frame}));
    }
    streams.push_back(beast);
    streams.push_back(sbs);
    return streams;
}

bool contains(const std::vector<uint8_t>& bytes, uint8_t a, uint8_t b) {
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == a && bytes[i + 1] == b) return true;
    }
    return false;
}

std::vector<std::string> decodeInChunks(const std::vector<uint8_t>& bytes, const std::vector<size_t>& chunkSizes) {
    boost::asio::io_context io;
    MessageCollector sink;
    Decoder decoder(io, sink, "inConnect(127.0.0.1:30005)", false, "");
    decoder.setSbsDetection(true);
    decoder.start();
    size_t offset = 0;
    for (size_t i = 0; offset < bytes.size(); ++i) {
        const size_t n = std::min(chunkSizes[i % chunkSizes.size()], bytes.size() - offset);
        decoder.decode(bytes.data() + offset, int32_t(n));
        offset += n;
    }
    decoder.stop();
    std::vector<std::string> out;
    for (const auto& message : sink.messages) out.push_back(describe(*message));
    return out;
}

}  // namespace

TEST(StreamTest, EveryChunkingGivesTheSameMessages) {
    const auto streams = buildStreams();
    ASSERT_EQ(streams.size(), 4u);
    ASSERT_EQ(streams[0].expected.size(), 953u);
    ASSERT_EQ(streams[2].expected.size(), 1230u);
    // The escapes are exercised: doubled 0x1A in Beast, doubled DLE in SBS binary.
    EXPECT_TRUE(contains(streams[2].bytes, 0x1A, 0x1A));
    EXPECT_TRUE(contains(streams[3].bytes, 0x10, 0x10));

    std::mt19937 random(20220410);
    for (const auto& stream : streams) {
        SCOPED_TRACE(stream.name);
        std::vector<std::vector<size_t>> chunkings = {{stream.bytes.size()}, {1}};
        for (int k = 0; k < 3; ++k) {
            std::vector<size_t> sizes;
            std::uniform_int_distribution<size_t> size(1, k == 0 ? 8 : k == 1 ? 100 : 1500);
            for (int i = 0; i < 500; ++i) sizes.push_back(size(random));
            chunkings.push_back(sizes);
        }
        for (const auto& sizes : chunkings) {
            SCOPED_TRACE("first chunk size " + std::to_string(sizes[0]));
            const auto received = decodeInChunks(stream.bytes, sizes);
            ASSERT_EQ(received.size(), stream.expected.size());
            for (size_t i = 0; i < received.size(); ++i) {
                ASSERT_EQ(received[i], stream.expected[i]) << "message " << i;
            }
        }
    }
}

// Every kind of receiver stream, built from recorded frames, must give the same
// messages however the connection happens to cut it into reads.
#include "codec/Crc.h"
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

namespace {

// Recorded frames that the hub's checks let through, in a cycle, as AVR lines.
std::vector<std::vector<uint8_t>> goodFrames(size_t count) {
    std::vector<std::vector<uint8_t>> recorded;
    for (const auto& line : lines(readDataFile("modes-go-example1.txt"))) {
        const auto frame = hexBytes(line);
        if (modesFrameAcceptable(frame[0] >> 3, uint32_t(frame.size()),
                                 modesCrcResidual(frame.data(), uint32_t(frame.size())))) {
            recorded.push_back(frame);
        }
    }
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < count && !recorded.empty(); ++i) out.push_back(recorded[i % recorded.size()]);
    return out;
}

std::string avrLine(const std::vector<uint8_t>& frame) {
    std::string line = "*";
    for (char c : toHex(frame)) {
        if (c != ' ') line += c;
    }
    return line + ";\r\n";
}

// The lines of `expected` must all be among the messages, in order. (The noise
// itself may be handed on, for the hub to refuse.)
void expectLines(const std::vector<std::string>& received, const std::vector<std::string>& expected) {
    std::vector<std::string> lines;
    for (const auto& message : received) {
        if (message.compare(0, 4, "avr ") == 0) lines.push_back(message);
    }
    EXPECT_EQ(lines.size(), expected.size()) << "lines delivered";
    size_t same = 0;
    while (same < lines.size() && same < expected.size() && lines[same] == expected[same]) ++same;
    EXPECT_EQ(same, expected.size()) << "lines delivered in order before the first lost one";
}

}  // namespace

// Sixteen bytes of noise at the start of a text feed, then 600 AVR lines: the
// frames that the noise happens to form decide nothing that costs a line,
// however small the reads.
TEST(StreamTest, NoiseBeforeTextCostsNoLine) {
    const auto frames = goodFrames(600);
    ASSERT_EQ(frames.size(), 600u);
    std::vector<uint8_t> text;
    std::vector<std::string> expected;
    for (const auto& frame : frames) {
        const std::string line = avrLine(frame);
        text.insert(text.end(), line.begin(), line.end());
        expected.push_back(describe(Expected{FormatCode::Avr, std::vector<uint8_t>(6), 0, frame}));
    }
    const struct {
        const char* name;
        std::vector<uint8_t> noise;
    } noises[] = {
        // 1A 32 and 14 bytes: a whole Beast frame whose 7 bytes are a DF4 reply,
        // whose parity cannot be checked: it passes for a receiver's frame.
        {"a frame that passes", hexBytes("1A 32 FF 00 13 77 A0 5E 01 20 00 00 00 00 00 00")},
        // The same, of no downlink format a receiver sends in 7 bytes.
        {"a frame that is refused", hexBytes("1A 32 FF 00 13 77 A0 5E 01 F8 00 00 00 00 00 00")},
        // Refused, and its last bytes are text: they stand before the first line.
        {"a frame ending in text", hexBytes("1A 32 4F 3F 71 57 A0 2A CA C2 D8 E2 9E 91 44 40")},
    };
    for (const auto& noise : noises) {
        SCOPED_TRACE(noise.name);
        std::vector<uint8_t> stream = noise.noise;
        stream.insert(stream.end(), text.begin(), text.end());
        // One line per read, the noise a read of its own.
        {
            SCOPED_TRACE("one line per read");
            std::vector<size_t> sizes = {noise.noise.size()};
            for (const auto& frame : frames) sizes.push_back(avrLine(frame).size());
            expectLines(decodeInChunks(stream, sizes), expected);
        }
        for (size_t read : {1, 31, 620}) {
            SCOPED_TRACE("reads of " + std::to_string(read) + " bytes");
            expectLines(decodeInChunks(stream, {read}), expected);
        }
    }
}

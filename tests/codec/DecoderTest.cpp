/*
 * Tests a decoder that reads chunks of bytes from one input, finds out whether the stream holds
 * AVR or SBS text lines, Beast frames or SBS binary frames, and hands each message to a sink. The
 * fixture builds the decoder on an io_context with a collecting sink and a log capture, and the
 * helpers build wire bytes for each kind. The tests follow the data through detection, framing and
 * the reader that is chosen, and they keep partial lines and frames across reads. A periodic check
 * timer resets the flow type so the stream is detected anew. Tests that need a fixed flow type
 * call stop after the reset they wait for.
 */
#include "codec/Crc.h"
#include "codec/Decoder.h"
#include "core/RunUntil.h"

#include "CodecTestSupport.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

const std::string kName = "inConnect(127.0.0.1:30005)";
const std::string kAvrLine = "*8D4840D6202CC371C32CE0576098;\r\n";
const char* const kDf17 = "8D 48 40 D6 20 2C C3 71 C3 2C E0 57 60 98";

// One Beast frame on the wire (the 0x1A bytes already doubled).
std::vector<uint8_t> beastFrame(const std::string& clockAndSignal, const std::string& frame) {
    const auto data = hexBytes(clockAndSignal + frame);
    // The type byte follows from the unescaped length: 7 clock and signal bytes plus 2 data bytes
    // make 9, so '1'; plus 7 bytes make 14, so '2'; anything else gets '3'.
    std::vector<uint8_t> out = {0x1A, uint8_t(data.size() == 9 ? '1' : data.size() == 14 ? '2' : '3')};
    for (uint8_t b : data) {
        out.push_back(b);
        // Only data bytes are doubled; the leading 0x1A and the type byte are written once.
        if (b == 0x1A) out.push_back(0x1A);
    }
    return out;
}

std::vector<uint8_t> sbsFrame(const std::string& frameHex, const std::string& clock = "00 00 00 00 00 00") {
    ModesMessage message;
    message.format = FormatCode::Bin;
    const auto frame = hexBytes(frameHex);
    message.frame.assign(frame.begin(), frame.end());
    const auto timestamp = hexBytes(clock);
    std::copy(timestamp.begin(), timestamp.end(), message.timestamp.begin());
    std::vector<uint8_t> out;
    // The frame is serialised by the message class itself, so these tests read back what that
    // encoder writes.
    message.toSbsBinary(out);
    return out;
}

// The left operand is taken by value, so the result is a new vector and neither argument changes.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class DecoderTest : public ::testing::Test {
protected:
    // The return value counts the lines or frames that were read, which can differ from the
    // messages handed on: two SBS text lines give 2 but 5 messages.
    int feed(const std::vector<uint8_t>& bytes) { return decoder->decode(bytes.data(), int32_t(bytes.size())); }
    int feed(const std::string& text) { return decoder->decode(textBytes(text), int32_t(text.size())); }

    // A new decoder replaces any earlier one; tests call this again to start over on the same
    // io_context and sink.
    void makeDecoder(bool sbsDetection, std::chrono::microseconds checkPeriod = Decoder::kCheckPeriod,
                     bool hasId = false, const std::string& id = "") {
        decoder = std::make_unique<Decoder>(io, sink, kName, hasId, id, checkPeriod);
        decoder->setSbsDetection(sbsDetection);
        decoder->start();
    }

    // at() throws when fewer messages arrived than a test expects, instead of reading past the
    // end.
    std::string frameHex(size_t i) const { return toHex(sink.messages.at(i)->frame); }

    LogCapture log;
    boost::asio::io_context io;
    MessageCollector sink;
    // Members are destroyed in reverse order, so the decoder goes first, while the io_context and
    // sink it was built with still exist.
    std::unique_ptr<Decoder> decoder;
};

}  // namespace

TEST_F(DecoderTest, AvrLinesStayText) {
    makeDecoder(true);
    // Two complete lines in one chunk give two messages.
    EXPECT_EQ(feed(kAvrLine + kAvrLine), 2);
    EXPECT_EQ(feed(kAvrLine), 1);
    EXPECT_EQ(decoder->flowType(), FlowType::Ascii);
    ASSERT_EQ(sink.messages.size(), 3u);
    for (const auto& message : sink.messages) {
        EXPECT_EQ(message->format, FormatCode::Avr);
        EXPECT_EQ(toHex(message->frame), kDf17);
        // Each message points back to the decoder's own location, and without an id none is
        // marked.
        EXPECT_EQ(message->source, &decoder->location());
        EXPECT_FALSE(message->hasId);
    }
}

TEST_F(DecoderTest, HalfLinesAreKeptAcrossReads) {
    makeDecoder(true);
    // The line is 32 characters long. Ten characters give no message yet, but the flow is already
    // text.
    EXPECT_EQ(feed(kAvrLine.substr(0, 10)), 0);
    EXPECT_EQ(decoder->flowType(), FlowType::Ascii);
    EXPECT_EQ(feed(kAvrLine.substr(10, 20)), 0);
    // The last 2 characters of the first line complete it, and 5 characters of the next line are
    // kept for the following read.
    EXPECT_EQ(feed(kAvrLine.substr(30) + kAvrLine.substr(0, 5)), 1);
    EXPECT_EQ(feed(kAvrLine.substr(5)), 1);
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(frameHex(0), kDf17);
    EXPECT_EQ(frameHex(1), kDf17);
}

TEST_F(DecoderTest, TextLineRules) {
    makeDecoder(false);
    struct Case {
        const char* name;
        std::string line;
        const char* frame;  // the one message expected, or nullptr for none
    };
    // A chunk without a line that gives a message sends the stream to detection,
    // and the next good line brings it back.
    const Case cases[] = {
        {"AV prefix", "AV*8D4840D6202CC371C32CE0576098;\n", kDf17},
        {"receiver fields after the frame", "*8D4070E50053C0000000004F7C40;2464757C;0A;2FC2;\n",
         "8D 40 70 E5 00 53 C0 00 00 00 00 4F 7C 40"},
        {"timestamped", "@0123456789AB8D4840D6202CC371C32CE0576098;\r\n", kDf17},
        {"too short a frame", "*8D4840D6;\n", nullptr},
        {"back from detection", kAvrLine, kDf17},
        {"neither AVR nor SBS", "$GPGGA,123519,4807.038,N,01131.000,E\n", nullptr},
        {"SBS line refused", "MSG,8,,,000000,,,,,,,,,,,,,,,,,0\n", nullptr},
        {"digit that is not hex", "*5D4840D6ZZZZZZ;\n", nullptr},
        {"255 characters", std::string(255, 'x') + "\n", nullptr},
        {"good line after refused ones", kAvrLine, kDf17},
    };
    // The cases share one decoder and run in order, so each case starts in the flow type that the
    // case before it left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.messages.clear();
        EXPECT_EQ(feed(c.line), c.frame ? 1 : 0);
        ASSERT_EQ(sink.messages.size(), c.frame ? 1u : 0u);
        if (c.frame) {
            EXPECT_EQ(frameHex(0), c.frame);
        }
        EXPECT_EQ(decoder->flowType(), c.frame ? FlowType::Ascii : FlowType::BinaryDetection);
    }
    EXPECT_EQ(log.count(kName + " ModesAsciiDemultiplexor incorrect AVR line"), 1u);
    // 255 characters are not yet too many; the next test shows that 256 are.
    EXPECT_EQ(log.count(kName + " ModesAsciiDemultiplexor too big string"), 0u);
}

TEST_F(DecoderTest, SbsLinesGiveTheirTextThenTheirFrames) {
    makeDecoder(true, Decoder::kCheckPeriod, true, "rx7");
    const std::string position =
        "MSG,3,1,1,A9D121,1,2022/04/10,12:52:21.746,2022/04/10,12:52:21.794,,125,,,37.72077,-122.20135,,,0,,0,0";
    // Text after a ';' is no field, but travels with the line.
    const std::string mlat =
        "MLAT,3,1,1,A1B2C3,1,2021/01/03,14:05:09.042,2021/01/03,14:05:09.042,,,300,180,,,640,,,,,"
        ";extra";
    // Two lines give 2 here, while 5 messages reach the sink: the text of each line, then the
    // frames built from it.
    EXPECT_EQ(feed(position + "\r\n" + mlat + "\n"), 2);
    EXPECT_EQ(decoder->flowType(), FlowType::Ascii);
    ASSERT_EQ(sink.messages.size(), 5u);
    const auto& raw = *sink.messages[0];
    EXPECT_EQ(raw.format, FormatCode::Msg);
    EXPECT_EQ(std::string(raw.frame.begin(), raw.frame.end()), position);
    EXPECT_FALSE(raw.mlat);
    EXPECT_FALSE(raw.synthesised);
    for (size_t i : {1, 2, 4}) {
        SCOPED_TRACE(i);
        const auto& frame = *sink.messages[i];
        EXPECT_EQ(frame.format, FormatCode::Bin);
        EXPECT_TRUE(frame.synthesised);
        EXPECT_FALSE(frame.mlat);
        EXPECT_EQ(frame.length(), 14u);
        // A residual of 0 means the built frames carry their own computed parity.
        EXPECT_EQ(modesCrcResidual(frame.frame.data(), 14), 0u);
    }
    // Bit 0x04 of byte 6 tells the two position frames apart.
    EXPECT_EQ(sink.messages[1]->frame[6] & 0x04, 0);  // even, then odd
    EXPECT_EQ(sink.messages[2]->frame[6] & 0x04, 0x04);
    const auto& mlatRaw = *sink.messages[3];
    EXPECT_EQ(mlatRaw.format, FormatCode::Msg);
    EXPECT_EQ(std::string(mlatRaw.frame.begin(), mlatRaw.frame.end()), mlat);
    EXPECT_TRUE(mlatRaw.mlat);
    EXPECT_EQ(sink.messages[4]->frame[0], 0x92);  // the velocity of a multilateration result
    for (const auto& message : sink.messages) {
        EXPECT_EQ(message->source, &decoder->location());
        EXPECT_TRUE(message->hasId);
        // The id set on the decoder reaches the raw lines and the built frames alike.
        EXPECT_EQ(message->id, "rx7");
    }
}

TEST_F(DecoderTest, TimestampedLinesCarryTheirClock) {
    makeDecoder(false);
    feed("@0123456789AB5D4840D6F8740F;\r\n");
    ASSERT_EQ(sink.messages.size(), 1u);
    // A line that starts with '@' carries 12 hex clock digits, which become the 6 timestamp bytes.
    EXPECT_EQ(sink.messages[0]->format, FormatCode::AvrMlat);
    EXPECT_EQ(toHex(sink.messages[0]->timestamp), "01 23 45 67 89 AB");
}

TEST_F(DecoderTest, TooLongOrForeignTextLeavesTheTextFlow) {
    makeDecoder(false);
    // 256 characters: dropped when the LF arrives, which then ends an empty line.
    EXPECT_EQ(feed(std::string(256, 'x') + "\n"), 0);
    EXPECT_EQ(log.count(kName + " ModesAsciiDemultiplexor too big string"), 1u);
    EXPECT_EQ(decoder->flowType(), FlowType::BinaryDetection);

    // Text lines bring the text flow back, and none of them is lost on the way.
    EXPECT_EQ(feed(kAvrLine), 1);
    EXPECT_EQ(decoder->flowType(), FlowType::Ascii);
    EXPECT_EQ(feed("*0A12{;\r\n"), 0);  // '{' is no text
    EXPECT_EQ(decoder->flowType(), FlowType::BinaryDetection);
    // A line split over two reads while detecting still gives its message once the rest arrives.
    EXPECT_EQ(feed(kAvrLine.substr(0, 7)), 0);
    EXPECT_EQ(feed(kAvrLine.substr(7)), 1);
    EXPECT_EQ(decoder->flowType(), FlowType::Ascii);
    EXPECT_EQ(sink.messages.size(), 2u);
}

TEST_F(DecoderTest, BeastStreamIsDetectedOnItsFirstChunk) {
    makeDecoder(true);
    // The second frame is 2 data bytes long, so it gets type '1'.
    const auto stream = beastFrame("00 00 00 00 00 01 80", kDf17) + beastFrame("00 00 00 00 00 02 81", "0A 12");
    EXPECT_EQ(feed(stream), 2);
    EXPECT_EQ(decoder->flowType(), FlowType::Beast);
    EXPECT_EQ(log.count(kName + " BEAST data stream detected"), 1u);
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[0]->format, FormatCode::Beast);
    EXPECT_EQ(frameHex(0), kDf17);
    // The signal is the seventh byte of the clock-and-signal field.
    EXPECT_EQ(sink.messages[0]->signal, 0x80);
    EXPECT_EQ(frameHex(1), "0A 12");
    EXPECT_FALSE(sink.messages[0]->mlat);
}

TEST_F(DecoderTest, BeastStreamIsDetectedOneByteAtATime) {
    makeDecoder(true);
    const auto stream = beastFrame("00 00 00 00 00 01 80", kDf17) + beastFrame("00 00 00 00 00 02 81", "0A 12");
    // Detection and framing keep their state across reads of a single byte.
    for (uint8_t byte : stream) decoder->decode(&byte, 1);
    EXPECT_EQ(decoder->flowType(), FlowType::Beast);
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(frameHex(0), kDf17);
}

TEST_F(DecoderTest, SbsDetectionOnlyWhereSwitchedOn) {
    const auto chunk = sbsFrame(kDf17) + sbsFrame("5D 48 40 D6 F8 74 0F") + beastFrame("00 00 00 00 00 00 10", "0A 12");
    makeDecoder(true);
    // Once SBS is chosen, the Beast frame in the same chunk is handed on too, so the count is 3.
    EXPECT_EQ(feed(chunk), 3);  // the Beast frame goes on too
    EXPECT_EQ(decoder->flowType(), FlowType::Sbs);
    EXPECT_EQ(log.count(kName + " SBS data stream detected"), 1u);
    ASSERT_EQ(sink.messages.size(), 3u);
    EXPECT_EQ(sink.messages[2]->format, FormatCode::Beast);

    sink.messages.clear();
    makeDecoder(false);
    // With SBS detection off, the SBS bytes give nothing and only the Beast frame is read.
    EXPECT_EQ(feed(chunk), 1);
    EXPECT_EQ(decoder->flowType(), FlowType::Beast);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0]->format, FormatCode::Beast);
}

TEST_F(DecoderTest, BeastFraming) {
    makeDecoder(false, Decoder::kCheckPeriod, true, "north");
    struct Case {
        const char* name;
        std::vector<uint8_t> wire;
        int frames;
        std::vector<const char*> received;  // frame bytes of each message
        bool mlat;
    };
    const std::vector<Case> cases = {
        {"escaped clock",
         hexBytes("1A 32 00 1A 1A 00 00 00 00 55 5D 48 40 D6 F8 74 0F"),
         1,
         {"5D 48 40 D6 F8 74 0F"},
         false},
        {"keepalive", hexBytes("1A 31 00 00 00 00 00 00 00 00 00"), 1, {"00 00"}, true},
        {"mlat result", hexBytes("1A 32 01 00 4D 4C 41 54 00 5D 48 40 D6 F8 74 0F"), 1, {"5D 48 40 D6 F8 74 0F"}, true},
        {"1A then '3' inside a frame starts the next frame",
         hexBytes("1A 32 00 00 00 1A 33 00 00 00 00 00 00 00 8D 48 40 D6 20 2C C3 71 C3 2C E0 57 60 98"),
         1,
         {kDf17},
         false},
        {"1A then another byte inside a frame drops it",
         hexBytes("1A 32 00 00 00 1A 34 00 00 00 00 00 00 00 5D 48 40 D6 F8 74 0F"),
         0,
         {},
         false},
        {"unknown type", hexBytes("1A 35 1A 31 00 00 00 00 00 00 00 0A 12"), 1, {"0A 12"}, false},
    };
    // A first frame fixes the flow type, so each case below is read by the Beast reader.
    feed(beastFrame("00 00 00 00 00 00 00", "0A 12"));  // settle on Beast
    ASSERT_EQ(decoder->flowType(), FlowType::Beast);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.messages.clear();
        // The count includes only frames that are completed and handed on: a frame cut off by a
        // new start is not counted.
        EXPECT_EQ(feed(c.wire), c.frames);
        ASSERT_EQ(sink.messages.size(), c.received.size());
        for (size_t i = 0; i < c.received.size(); ++i) {
            EXPECT_EQ(frameHex(i), c.received[i]);
            EXPECT_EQ(sink.messages[i]->format, FormatCode::Beast);
            EXPECT_EQ(sink.messages[i]->mlat, c.mlat);
            EXPECT_TRUE(sink.messages[i]->hasId);
            EXPECT_EQ(sink.messages[i]->id, "north");
        }
    }
    // Of all the cases, only the frame dropped after 1A 34 logs the message.
    EXPECT_EQ(log.count(kName + " ModesBeastDemultiplexor incorrect message"), 1u);
}

TEST_F(DecoderTest, SbsFraming) {
    makeDecoder(true, Decoder::kCheckPeriod, true, "north");
    // Check high byte DLE (sent doubled); DLE in clock and data.
    const auto dleInCheck = hexBytes("10 02 05 00 69 00 00 A8 00 07 2D 20 50 86 73 E1 98 20 4B AB 45 10 03 10 10 D4");
    const auto type7 = sbsFrame("5D 48 40 D6 F8 74 0F", "00 00 00 10 02 03");
    auto corrupted = type7;
    // Byte 8 lies inside the frame, so the check no longer matches.
    corrupted[8] ^= 0x01;
    // A body of type 7 with 11 bytes, with its correct check.
    const auto shortBody = hexBytes("07 00 03 02 01 5D 48 40 D6 00 00");
    const uint16_t check = crc16Ccitt(shortBody.data(), uint32_t(shortBody.size()));
    const auto short7 = hexBytes("10 02") + shortBody + hexBytes("10 03") +
                        std::vector<uint8_t>{uint8_t(check >> 8), uint8_t(check & 0xFF)};
    // The body is sent without any DLE doubling, so this assert makes sure it holds no 0x10 that
    // would need it.
    ASSERT_EQ(std::count(short7.begin() + 2, short7.end() - 4, 0x10), 0);
    // A frame cut short by the start of the next one.
    const auto cut = std::vector<uint8_t>(type7.begin(), type7.begin() + 6) + type7;
    const auto otherBody = hexBytes("02 00 00");
    const uint16_t otherCheck = crc16Ccitt(otherBody.data(), uint32_t(otherBody.size()));
    const auto otherType = hexBytes("10 02") + otherBody + hexBytes("10 03") +
                           std::vector<uint8_t>{uint8_t(otherCheck >> 8), uint8_t(otherCheck & 0xFF)};

    struct Case {
        const char* name;
        std::vector<uint8_t> wire;
        int frames;
        std::vector<const char*> received;
    };
    const std::vector<Case> cases = {
        {"DLE in the check", dleInCheck, 1, {"A8 00 07 2D 20 50 86 73 E1 98 20 FB E6 4A"}},
        {"type 7", type7, 1, {"5D 48 40 D6 F8 74 0F"}},
        {"check fails", corrupted, 0, {}},
        {"type 7 with 11 bytes", short7, 1, {}},
        {"cut short", cut, 1, {"5D 48 40 D6 F8 74 0F"}},
        {"other type", otherType, 1, {}},
    };
    // Two frames settle the decoder on SBS binary before the cases are read.
    feed(type7 + type7);  // settle on SBS
    ASSERT_EQ(decoder->flowType(), FlowType::Sbs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.messages.clear();
        EXPECT_EQ(feed(c.wire), c.frames);
        ASSERT_EQ(sink.messages.size(), c.received.size());
        for (size_t i = 0; i < c.received.size(); ++i) {
            EXPECT_EQ(frameHex(i), c.received[i]);
            EXPECT_EQ(sink.messages[i]->format, FormatCode::Sbs10001);
            EXPECT_FALSE(sink.messages[i]->hasId);  // SBS binary frames carry no receiver id
        }
    }
    sink.messages.clear();
    feed(type7);
    // The clock holds 10 02, so the timestamp shows that DLE bytes in it are kept as plain data.
    EXPECT_EQ(toHex(sink.messages.at(0)->timestamp), "00 00 00 10 02 03");
}

TEST_F(DecoderTest, TextIsTaggedWithTheReceiverId) {
    makeDecoder(false, Decoder::kCheckPeriod, true, "north");
    feed(kAvrLine);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_TRUE(sink.messages[0]->hasId);
    EXPECT_EQ(sink.messages[0]->id, "north");
}

TEST_F(DecoderTest, PartialFramesAreNeverSplicedAcrossAGap) {
    // A 1 ms check period lets the timer reset the flow type within the test.
    makeDecoder(false, std::chrono::milliseconds(1));
    const auto frameA = beastFrame("00 00 00 00 00 01 80", kDf17);
    const auto frameB = beastFrame("00 00 00 00 00 02 80", "A8 00 07 2D 20 50 86 73 E1 98 20 FB E6 4A");
    feed(frameA);
    ASSERT_EQ(decoder->flowType(), FlowType::Beast);
    // Half a frame, then the stream is looked at anew and text arrives.
    feed(std::vector<uint8_t>(frameA.begin(), frameA.begin() + 11));
    ASSERT_TRUE(runUntil(io, [&] { return decoder->flowType() == FlowType::Ascii; }));
    // Stopping keeps the timer from resetting the flow again while the rest is fed.
    decoder->stop();
    EXPECT_GE(log.count("Decoder::handleCheckTimer: resetting flow type"), 1u);
    EXPECT_EQ(feed(kAvrLine), 1);
    // The tail of another frame must not complete the half frame.
    EXPECT_EQ(feed(std::vector<uint8_t>(frameB.end() - 12, frameB.end())), 0);
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[1]->format, FormatCode::Avr);

    // Text: a half line kept while detecting, a Beast frame, then text again.
    sink.messages.clear();
    makeDecoder(false, std::chrono::milliseconds(1));
    // A byte that is not text sends the new decoder to detection before the half line arrives.
    feed(std::string("\x01"));
    ASSERT_EQ(decoder->flowType(), FlowType::BinaryDetection);
    EXPECT_EQ(feed(kAvrLine.substr(0, 13)), 0);
    EXPECT_EQ(feed(frameA), 1);
    ASSERT_EQ(decoder->flowType(), FlowType::Beast);
    ASSERT_TRUE(runUntil(io, [&] { return decoder->flowType() == FlowType::Ascii; }));
    decoder->stop();
    // Joined with the 13 characters kept before the reset, these would form a whole line.
    EXPECT_EQ(feed(kAvrLine.substr(13)), 0);
    EXPECT_EQ(sink.messages.size(), 1u);  // the Beast frame only
}

TEST_F(DecoderTest, CheckTimerRedetectsWithoutLoggingTheSameType) {
    makeDecoder(false, std::chrono::milliseconds(1));
    const auto frame = beastFrame("00 00 00 00 00 01 80", kDf17);
    feed(frame);
    ASSERT_EQ(decoder->flowType(), FlowType::Beast);
    ASSERT_TRUE(runUntil(io, [&] { return decoder->flowType() == FlowType::Ascii; }));
    decoder->stop();
    // After the reset, the same kind found again is not logged a second time.
    EXPECT_EQ(feed(frame), 1);
    EXPECT_EQ(decoder->flowType(), FlowType::Beast);
    EXPECT_EQ(log.count(kName + " BEAST data stream detected"), 1u);
    EXPECT_EQ(sink.messages.size(), 2u);
}

TEST_F(DecoderTest, StopEndsTheCheckTimer) {
    // A zero period makes the timer expire at once, so any rearm would keep io.run() busy.
    makeDecoder(false, std::chrono::microseconds(0));
    feed(beastFrame("00 00 00 00 00 01 80", kDf17));
    decoder->stop();
    io.run();  // returns: nothing is armed again
    EXPECT_EQ(decoder->flowType(), FlowType::Beast);
    EXPECT_EQ(log.count("Decoder::handleCheckTimer: resetting flow type"), 0u);
}

TEST_F(DecoderTest, ExpiredCheckTimerDoesNotTouchADestroyedDecoder) {
    makeDecoder(false, std::chrono::microseconds(0));
    // The timer expires while another completion that destroys the decoder is
    // queued ahead of its own: its completion then still reports success.
    boost::asio::post(io, [this] { decoder.reset(); });
    // run_one runs the destroying handler queued ahead of the timer's completion.
    io.run_one();
    ASSERT_FALSE(decoder);
    io.run();  // a handler that used the decoder would crash under the sanitizers
    EXPECT_EQ(log.count("Decoder::handleCheckTimer: resetting flow type"), 0u);
}

TEST_F(DecoderTest, ABadLineCostsOnlyItself) {
    makeDecoder(true);
    // The length is given because the string holds zero bytes.
    const std::string keepalive("\x1A\x31\0\0\0\0\0\0\0\0\0", 11);
    const struct {
        const char* name;
        std::string between;
    } cases[] = {
        {"blank line", "\r\n"},
        {"short line", "ab\r\n"},
        {"overlong line", std::string(300, 'x') + "\r\n"},
        {"Beast keepalive", keepalive},
        {"line with a byte that is not text",
         "*8D4840D6202C\x01"
         "C371C32CE0576098;\r\n"},
        // The text tail of a binary frame stands before the next line.
        {"text after a stray byte, up to the next line", "\x01@x*y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.messages.clear();
        // The bad material comes between three good lines, and all three must still give messages.
        EXPECT_EQ(feed(kAvrLine + c.between + kAvrLine + c.between + kAvrLine), 3);
        const auto lines = std::count_if(sink.messages.begin(), sink.messages.end(),
                                         [](const auto& message) { return message->format == FormatCode::Avr; });
        EXPECT_EQ(lines, 3);
        // None of the bad material leaves the text flow for good.
        EXPECT_EQ(decoder->flowType(), FlowType::Ascii);
    }
    // Only the 300-character case is too big, so the message is logged once over all cases.
    EXPECT_EQ(log.count(kName + " ModesAsciiDemultiplexor too big string"), 1u);
}

TEST_F(DecoderTest, AChunkThatChangesTheKindLosesNothingOfIt) {
    const std::vector<uint8_t> line(kAvrLine.begin(), kAvrLine.end());
    const auto frame = beastFrame("00 00 00 00 00 01 80", "5D 48 40 D6 F8 74 0F");
    const struct {
        const char* name;
        std::vector<uint8_t> chunk;
    } cases[] = {
        {"a line, then a Beast frame", line + frame},
        {"a Beast frame, then a line", frame + line},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.messages.clear();
        makeDecoder(true);
        EXPECT_EQ(feed(c.chunk), 2);
        // Both orders end on Beast, and in both the text line is the first message.
        EXPECT_EQ(decoder->flowType(), FlowType::Beast);
        // Each by its own reader: the text one, chosen first, reads the chunk first.
        ASSERT_EQ(sink.messages.size(), 2u);
        EXPECT_EQ(sink.messages[0]->format, FormatCode::Avr);
        EXPECT_EQ(frameHex(0), kDf17);
        EXPECT_EQ(sink.messages[1]->format, FormatCode::Beast);
        EXPECT_EQ(frameHex(1), "5D 48 40 D6 F8 74 0F");
    }
}

TEST_F(DecoderTest, NoiseThatLooksLikeFramesDecidesNothing) {
    // 16 bytes holding 1A 32: a complete Beast frame, but of no downlink format
    // a receiver sends in 7 bytes.
    const auto noise = hexBytes("1A 32 FF 00 13 77 A0 5E 01 F8 00 00 00 00 00 00");
    // SBS binary frames whose check fails.
    const auto sbsLookalikes = hexBytes("10 02 01 00 00 00 00 00 00 00 10 03 12 34 10 02 07 00 00 10 03 00 00");
    const auto beast = beastFrame("00 00 00 00 00 01 80", kDf17);

    makeDecoder(false);
    // The 16 bytes give no message and do not settle the flow on Beast.
    EXPECT_EQ(feed(noise), 0);
    EXPECT_NE(decoder->flowType(), FlowType::Beast);
    EXPECT_EQ(feed(kAvrLine + kAvrLine), 2);
    EXPECT_EQ(decoder->flowType(), FlowType::Ascii);
    // The lines only: the noise is a frame of a kind never chosen, so it was never handed on.
    EXPECT_EQ(sink.messages.size(), 2u);

    sink.messages.clear();
    makeDecoder(true);
    // The failing SBS frames do not choose SBS, so only the Beast frame counts.
    EXPECT_EQ(feed(sbsLookalikes + beast), 1);
    EXPECT_EQ(decoder->flowType(), FlowType::Beast);
    EXPECT_EQ(feed(beast + beast), 2);
    EXPECT_EQ(log.count(kName + " SBS data stream detected"), 0u);
}

TEST_F(DecoderTest, AReaderWithoutGoodFramesHandsTheStreamBack) {
    const auto beast = beastFrame("00 00 00 00 00 01 80", kDf17);
    const auto sbs = sbsFrame(kDf17);
    struct Case {
        const char* name;
        std::vector<uint8_t> detected;
        FlowType flow;
        std::vector<uint8_t> then;  // one chunk of the stream that follows
        FlowType thenFlow;
        FormatCode thenFormat;
    };
    std::vector<uint8_t> avrChunk;
    // Each chunk holds 16 lines or frames, so each chunk should give 16 messages.
    for (int i = 0; i < 16; ++i) avrChunk = avrChunk + std::vector<uint8_t>(kAvrLine.begin(), kAvrLine.end());
    std::vector<uint8_t> beastChunk;
    for (int i = 0; i < 16; ++i) beastChunk = beastChunk + beast;
    const Case cases[] = {
        {"Beast, then text", beast, FlowType::Beast, avrChunk, FlowType::Ascii, FormatCode::Avr},
        {"SBS, then Beast", sbs + sbs, FlowType::Sbs, beastChunk, FlowType::Beast, FormatCode::Beast},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeDecoder(true);
        // The detected kind is fed, at most kSettleLead times, until the decoder reports itself
        // settled.
        for (int i = 0; i < Decoder::kSettleLead && !decoder->settled(); ++i) feed(c.detected);
        ASSERT_TRUE(decoder->settled());
        ASSERT_EQ(decoder->flowType(), c.flow);
        sink.messages.clear();
        size_t fed = 0;
        size_t chunks = 0;
        // Chunks of the other kind are fed until kDetectionWindow bytes have passed, and the old
        // flow must hold until then.
        while (fed < Decoder::kDetectionWindow) {
            EXPECT_EQ(decoder->flowType(), c.flow);
            feed(c.then);
            fed += c.then.size();
            ++chunks;
        }
        // The stream is detected anew, and the chunks that the settled reader
        // went through without a good frame are read again: none is lost.
        EXPECT_EQ(decoder->flowType(), c.thenFlow);
        // Messages counted per chunk: 16 times the number of chunks fed, so every chunk the old
        // reader missed was read again.
        EXPECT_EQ(std::count_if(sink.messages.begin(), sink.messages.end(),
                                [&](const auto& message) { return message->format == c.thenFormat; }),
                  std::ptrdiff_t(16 * chunks));
        // From the next chunk on the new kind is read at once.
        sink.messages.clear();
        EXPECT_EQ(feed(c.then), 16);
        EXPECT_EQ(decoder->flowType(), c.thenFlow);
        EXPECT_EQ(sink.messages.size(), 16u);
    }
}

TEST_F(DecoderTest, RepeatedRefusalsAreLoggedOnceThenCounted) {
    makeDecoder(false);
    std::string junk;
    for (int i = 0; i < 200; ++i) junk += std::string(1000, 'x') + "\n";
    feed(junk);
    decoder->stop();
    EXPECT_EQ(log.count(kName + " ModesAsciiDemultiplexor too big string"), 1u);
    EXPECT_EQ(log.count(kName + " ModesAsciiDemultiplexor too big string (199 more)"), 1u);
}

namespace {

// The 11 bytes are 1A 31, 6 clock bytes, 1 signal byte and 2 data bytes, all zero.
const std::vector<uint8_t> kKeepalive = hexBytes("1A 31 00 00 00 00 00 00 00 00 00");

bool isKeepalive(const ModesMessage& message) {
    // The same frame, format and mlat flag that the keepalive case of the Beast framing test
    // expects.
    return message.format == FormatCode::Beast && toHex(message.frame) == "00 00" && message.mlat;
}

}  // namespace

// An idle receiver sends nothing but keepalives: each is a Beast frame and goes
// on as soon as its last byte is read, also past the bytes detection may keep.
TEST_F(DecoderTest, KeepalivesGoOnAtOnce) {
    // More keepalives than detection keeps bytes of.
    const size_t keepalives = Decoder::kDetectionWindow / kKeepalive.size() + 20;
    const struct {
        const char* name;
        std::vector<uint8_t> before;  // read on its own first
    } starts[] = {
        {"from the first byte", {}},
        {"after a frame that is refused", hexBytes("1A 32 FF 00 13 77 A0 5E 01 F8 00 00 00 00 00 00")},
        {"after SBS lookalikes", hexBytes("10 02 01 00 00 00 00 00 00 00 10 03 12 34 10 02 07 00 00 10 03 00 00")},
        {"after text", std::vector<uint8_t>(kAvrLine.begin(), kAvrLine.end())},
    };
    for (const auto& start : starts) {
        for (bool sbsDetection : {true, false}) {
            // Reads of one keepalive, 1 byte, 7 bytes and 64 bytes, so frames end inside reads and
            // across them.
            for (size_t read : {kKeepalive.size(), size_t(1), size_t(7), size_t(64)}) {
                SCOPED_TRACE(std::string(start.name) + (sbsDetection ? ", SBS looked for" : "") + ", reads of " +
                             std::to_string(read));
                sink.messages.clear();
                makeDecoder(sbsDetection);
                if (!start.before.empty()) feed(start.before);
                std::vector<uint8_t> stream;
                for (size_t i = 0; i < keepalives; ++i) stream = stream + kKeepalive;
                const auto handed = [&] {
                    return size_t(std::count_if(sink.messages.begin(), sink.messages.end(),
                                                [](const auto& message) { return isKeepalive(*message); }));
                };
                std::string firstLate;
                for (size_t offset = 0; offset < stream.size(); offset += read) {
                    const size_t n = std::min(read, stream.size() - offset);
                    decoder->decode(stream.data() + offset, int32_t(n));
                    // The keepalives whose last byte has been read: after a second read of 7,
                    // offset + n is 14, so 1.
                    const size_t complete = (offset + n) / kKeepalive.size();
                    // Only the first lag is recorded, so the failure shows where the decoder first
                    // held a frame back.
                    if (firstLate.empty() && handed() != complete) {
                        firstLate = std::to_string(handed()) + " of " + std::to_string(complete);
                    }
                }
                EXPECT_EQ(firstLate, "");
                EXPECT_EQ(handed(), keepalives);
                EXPECT_EQ(decoder->flowType(), FlowType::Beast);
            }
        }
    }
}

// On an input where SBS binary frames are looked for, the good frames of the
// binary kind not chosen are handed on too while the stream is being detected;
// a frame that fails its checks is not.
TEST_F(DecoderTest, FramesOfTheKindNotChosenAreKeptWhileDetecting) {
    const auto sbsLong = sbsFrame(kDf17);
    const auto sbsShort = sbsFrame("5D 48 40 D6 F8 74 0F");
    const auto beastLong = beastFrame("00 00 00 00 00 01 80", kDf17);
    const auto beastShort = beastFrame("00 00 00 00 00 02 81", "5D 48 40 D6 F8 74 0F");
    const auto beastRefused = hexBytes("1A 32 FF 00 13 77 A0 5E 01 F8 00 00 00 00 00 00");
    const auto noise = hexBytes("01 FF 7F 00 33 55");
    struct Case {
        const char* name;
        std::vector<uint8_t> before;  // read on its own first
        std::vector<uint8_t> chunk;
        FlowType flow;
        // Messages are counted apart by format, Sbs10001 and Beast.
        size_t sbs;  // frames handed on of each kind
        size_t beast;
    };
    const Case cases[] = {
        {"2 SBS frames and a Beast frame", {}, sbsLong + sbsShort + beastShort, FlowType::Sbs, 2, 1},
        {"the same after noise", noise, sbsLong + sbsShort + beastShort, FlowType::Sbs, 2, 1},
        {"a Beast frame first", noise, beastShort + sbsLong + sbsShort, FlowType::Sbs, 2, 1},
        {"2 Beast frames and an SBS frame", noise, beastLong + sbsShort + beastShort, FlowType::Beast, 1, 2},
        {"a Beast frame that fails its checks", noise, sbsLong + beastRefused + sbsShort, FlowType::Sbs, 2, 0},
    };
    for (const auto& c : cases) {
        for (size_t read : {c.chunk.size(), size_t(1), size_t(5), size_t(20)}) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(read));
            sink.messages.clear();
            makeDecoder(true);
            // Noise read first makes detection start from a state that has already seen bytes.
            if (!c.before.empty()) feed(c.before);
            // Each chunk is read whole and in pieces of 1, 5 and 20 bytes, so frame ends fall
            // inside reads and across them.
            for (size_t offset = 0; offset < c.chunk.size(); offset += read) {
                decoder->decode(c.chunk.data() + offset, int32_t(std::min(read, c.chunk.size() - offset)));
            }
            EXPECT_EQ(decoder->flowType(), c.flow);
            std::vector<std::string> sbs, beast;
            for (const auto& message : sink.messages) {
                if (message->format == FormatCode::Sbs10001) sbs.push_back(toHex(message->frame));
                if (message->format == FormatCode::Beast) beast.push_back(toHex(message->frame));
            }
            EXPECT_EQ(sbs.size(), c.sbs);
            EXPECT_EQ(beast.size(), c.beast);
            // The short Beast frame is handed on at most once, and only in the cases that expect
            // Beast frames.
            EXPECT_EQ(std::count(beast.begin(), beast.end(), "5D 48 40 D6 F8 74 0F"), c.beast > 0 ? 1 : 0);
        }
    }
}

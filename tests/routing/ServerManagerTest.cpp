/*
 * Drives the hub directly with hand-made messages and records what each output is given, to pin
 * down its routing rules. Each test adds outputs by format, calls handleMessage, and then compares
 * the recorded bytes with the message's own encoders or with literal lines. The checks cover frame
 * validation by downlink format, one shared buffer per format, the MLAT-only and keepalive rules,
 * the statistics counters, start and stop order, and the periodic Beast keepalive. Runs with and
 * without beginRead/endRead batching are compared to show that they give the same bytes, counters
 * and log.
 */
#include "codec/Crc.h"
#include "codec/ModesMessage.h"
#include "codec/Message.h"
#include "codec/ModesData.h"
#include "codec/SbsMsgWriter.h"
#include "routing/CounterSink.h"
#include "routing/DecodedMessageStep.h"
#include "routing/FatsvTable.h"
#include "routing/ModesFilter.h"
#include "routing/ServerManager.h"

#include "RoutingTestSupport.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

#include <map>

namespace {

// A DF17 squitter with clean parity from address 4840D6; the msg tests later find its callsign
// KLM1023 in the written line.
const char* const kDf17 = "8D4840D6202CC371C32CE0576098";

// Every made-up message carries timestamp bytes 00 to 05 and signal 0x40, so its Beast and
// AVR-MLAT encodings are fixed. That is why the AVR-MLAT line below begins with @000102030405 and
// the Mode A/C Beast frame holds 0x40.
boost::shared_ptr<ModesMessage> frameMessage(const std::vector<uint8_t>& frame, bool mlat = false,
                                             FormatCode format = FormatCode::Beast) {
    auto message = boost::make_shared<ModesMessage>();
    message->format = format;
    message->frame.assign(frame.begin(), frame.end());
    message->timestamp = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
    message->signal = 0x40;
    message->mlat = mlat;
    message->receiveTime = 1700000000;
    return message;
}

boost::shared_ptr<ModesMessage> frameMessage(const std::string& hex, bool mlat = false) {
    return frameMessage(hexBytes(hex), mlat);
}

// A frame whose parity leaves the given residual.
std::vector<uint8_t> withResidual(std::vector<uint8_t> frame, uint32_t residual) {
    // Rewrites the last three bytes as the CRC of everything before them XORed with the wanted
    // residual, so checking the frame gives back that residual. Residual 0 makes a clean frame,
    // and 0x4840D6 lays that address over the parity. The frame needs at least three bytes.
    const uint32_t n = uint32_t(frame.size());
    const uint32_t parity = modesCrc24(frame.data(), n - 3) ^ residual;
    frame[n - 3] = uint8_t(parity >> 16);
    frame[n - 2] = uint8_t(parity >> 8);
    frame[n - 1] = uint8_t(parity);
    return frame;
}

// The AVR text the hub should write for a frame that passes, built with the message's own encoder
// rather than a literal.
std::string avrLine(const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> out;
    frameMessage(frame)->toAvr(out);
    return std::string(out.begin(), out.end());
}

class ServerManagerTest : public ::testing::Test {
protected:
    // The name is what the start and stop events record, and mlatOnly marks an output that should
    // take only MLAT results.
    boost::shared_ptr<RecordingOutput> addOutput(FormatCode format, const std::string& name, bool mlatOnly = false) {
        auto output = boost::make_shared<RecordingOutput>(parts.io);
        output->name = name;
        output->mlatOnly = mlatOnly;
        hub.addOutput(format, output);
        return output;
    }

    LogCapture log;
    TestHub<> parts;
    ServerManager& hub = parts.hub;
};

// Each case goes to a fresh AVR output. A frame that passes appears as exactly its AVR line; one
// that fails writes nothing and logs exactly one "Wrong message".
TEST_F(ServerManagerTest, ChecksLengthAndParityByDownlinkFormat) {
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        bool passes;
    };
    const auto df17 = hexBytes(kDf17);
    auto flipped = df17;
    // One flipped payload bit changes the CRC, so the frame no longer leaves residual 0.
    flipped[5] ^= 0x10;
    // Setting residual 0 makes this DF11 clean whatever parity the hex carried.
    const auto df11 = withResidual(hexBytes("5D4690F9210E4F"), 0);
    const std::vector<uint8_t> zeros14(14, 0);
    // A 14-byte zero frame whose first byte picks the downlink format: 0x90 is DF18, 0x98 DF19,
    // 0x58 DF11, 0x80 DF16, 0xA8 DF21, 0xC0 DF24, 0x28 DF5.
    auto longFrame = [&](uint8_t first) {
        auto frame = zeros14;
        frame[0] = first;
        return frame;
    };
    // DF16, DF21 and DF24 pass with untouched zero parity, so their parity is not checked here.
    // DF0 and DF4 pass short with any address on their parity, while a wrong length refuses any
    // format. A DF11 residual up to 0x7F passes, but 0x80 does not.
    const Case cases[] = {
        {"DF17 clean", df17, true},
        {"DF17 one bit flipped", flipped, false},
        {"DF17 short", std::vector<uint8_t>(df17.begin(), df17.begin() + 7), false},
        {"DF18 clean", withResidual(longFrame(0x90), 0), true},
        {"DF19 residual 1", withResidual(longFrame(0x98), 1), false},
        {"DF0 short, any address", hexBytes("02E195301AD7B8"), true},
        {"DF0 long", longFrame(0x00), false},
        {"DF4 short", hexBytes("20001838CA3804"), true},
        {"DF5 long", longFrame(0x28), false},
        {"DF11 clean", df11, true},
        {"DF11 long", withResidual(longFrame(0x58), 0), true},
        {"DF11 interrogator code 0x7F", withResidual(df11, 0x7F), true},
        {"DF11 residual 0x80", withResidual(df11, 0x80), false},
        {"DF11 residual 0x123456", withResidual(df11, 0x123456), false},
        {"DF16 long", longFrame(0x80), true},
        {"DF20 short", hexBytes("A0001530803700"), false},
        {"DF21 long", longFrame(0xA8), true},
        {"DF24 long", longFrame(0xC0), true},
        {"DF24 short", std::vector<uint8_t>(7, 0xC0), false},
        {"first byte 200", longFrame(200), false},
        {"DF1", std::vector<uint8_t>(7, 0x08), false},
        {"DF15 long", longFrame(0x78), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the captured lines so that this case's "Wrong message" count starts from zero.
        Logger::clearWebLog();
        auto avr = addOutput(FormatCode::Avr, "avr");
        hub.handleMessage(frameMessage(c.frame));
        EXPECT_EQ(avr->bytes(), c.passes ? avrLine(c.frame) : "");
        EXPECT_EQ(log.count("Wrong message"), c.passes ? 0u : 1u);
        // Stopping leaves the hub with no outputs, as the start and stop test shows, so the next
        // case sees only its own fresh AVR output.
        hub.stop();
    }
}

// Seven outputs of six formats receive one message. Outputs of the same format get the same buffer
// object, and each format's bytes match the message's own encoder.
TEST_F(ServerManagerTest, EncodesOncePerFormatAndSharesTheBuffer) {
    auto beastA = addOutput(FormatCode::Beast, "beast A");
    auto beastB = addOutput(FormatCode::Beast, "beast B");
    auto avr = addOutput(FormatCode::Avr, "avr");
    auto avrMlat = addOutput(FormatCode::AvrMlat, "avrmlat");
    auto sbs30006 = addOutput(FormatCode::Sbs30006, "sbs30006");
    auto sbs10001 = addOutput(FormatCode::Sbs10001, "sbs10001");
    auto msg = addOutput(FormatCode::Msg, "msg");

    const auto message = frameMessage(kDf17);
    hub.handleMessage(message);

    std::vector<uint8_t> beast, sbs;
    message->toBeast(beast);
    message->toSbsBinary(sbs);
    ASSERT_EQ(beastA->buffers.size(), 1u);
    EXPECT_EQ(beastA->buffers[0], beastB->buffers[0]);  // one buffer, not a copy
    EXPECT_EQ(*beastA->buffers[0], beast);
    EXPECT_EQ(avr->bytes(), "*8D4840D6202CC371C32CE0576098;\r\n");
    EXPECT_EQ(avrMlat->bytes(), "@0001020304058D4840D6202CC371C32CE0576098;\r\n");
    EXPECT_EQ(sbs10001->bytes(), std::string(sbs.begin(), sbs.end()));
    // Both SBS ports carry the same binary encoding.
    EXPECT_EQ(sbs30006->bytes(), sbs10001->bytes());
    // The frame decodes, so the "msg" output gets the line written from its fields.
    const std::string line = msg->bytes();
    // The decoded line begins with message type 1 and the squitter's address 4840D6.
    EXPECT_EQ(line.rfind("MSG,1,0,0,4840D6,0,", 0), 0u) << line;
    EXPECT_NE(line.find(",KLM1023"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
}

// A two-byte frame is a Mode A/C reply. It skips validation and reaches the Beast, AVR and SBS
// outputs. The msg output gets nothing, and that refusal is logged once.
TEST_F(ServerManagerTest, ModeAcRepliesSkipTheChecksAndReachEveryFrameFormat) {
    auto beast = addOutput(FormatCode::Beast, "beast");
    auto avr = addOutput(FormatCode::Avr, "avr");
    auto sbs = addOutput(FormatCode::Sbs30006, "sbs");
    auto msg = addOutput(FormatCode::Msg, "msg");
    hub.handleMessage(frameMessage("1234"));
    // Eleven bytes: escape 1A, type 31, six timestamp bytes, signal 0x40, then the two reply
    // bytes.
    EXPECT_EQ(beast->bytes(), std::string("\x1A\x31\x00\x01\x02\x03\x04\x05\x40\x12\x34", 11));
    EXPECT_EQ(avr->bytes(), "*1234;\r\n");
    EXPECT_EQ(sbs->buffers.size(), 1u);
    EXPECT_TRUE(msg->buffers.empty());
    EXPECT_EQ(log.count("Wrong message"), 0u);
    EXPECT_EQ(log.count("ServerManager::passMessageToOutputs(): unable to get message of type msg"), 1u);
}

// The MLAT-only output skips the plain message and takes the one flagged mlat, while the plain
// output takes both.
TEST_F(ServerManagerTest, MlatOnlyOutputsTakeOnlyMlatResults) {
    auto beast = addOutput(FormatCode::Beast, "beast");
    auto beastMlat = addOutput(FormatCode::Beast, "beastmlat", true);
    hub.handleMessage(frameMessage(kDf17, false));
    EXPECT_EQ(beast->buffers.size(), 1u);
    EXPECT_EQ(beastMlat->buffers.size(), 0u);
    hub.handleMessage(frameMessage(kDf17, true));
    EXPECT_EQ(beast->buffers.size(), 2u);
    EXPECT_EQ(beastMlat->buffers.size(), 1u);
}

// A Mode A/C-sized message flagged mlat with zero clock and signal is treated as a received
// keepalive. It reaches every Beast output, MLAT-only ones included, as 1A 31 and nine zeros, and
// nothing else.
TEST_F(ServerManagerTest, ReceivedBeastKeepaliveGoesOnlyToBeastOutputs) {
    auto beast = addOutput(FormatCode::Beast, "beast");
    auto beastMlat = addOutput(FormatCode::Beast, "beastmlat", true);
    auto avr = addOutput(FormatCode::Avr, "avr");
    auto sbs = addOutput(FormatCode::Sbs30006, "sbs");

    // As the Beast reader makes it from 1A 31 and nine zero bytes.
    auto keepalive = frameMessage(std::vector<uint8_t>{0, 0}, true);
    // Zeroing the clock and the signal is what sets it apart from a real reply; the reply handled
    // below keeps its clock and reaches AVR.
    keepalive->timestamp = {};
    keepalive->signal = 0;
    hub.handleMessage(keepalive);

    const std::string frame("\x1A\x31\0\0\0\0\0\0\0\0\0", 11);
    EXPECT_EQ(beast->bytes(), frame);
    EXPECT_EQ(beastMlat->bytes(), frame);
    EXPECT_TRUE(avr->buffers.empty());
    EXPECT_TRUE(sbs->buffers.empty());

    // A Mode A/C reply with a clock is no keepalive.
    hub.handleMessage(frameMessage(std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(avr->bytes(), "*0000;\r\n");
}

// A parsed SBS text line reaches only the msg output, copied with a CRLF ending. The frame
// synthesised from it reaches AVR but adds nothing to msg, so the line is not written twice. The
// AVR output logs once that it cannot get the text line's message.
TEST_F(ServerManagerTest, SbsTextLinesReachOnlyMsgOutputsAndTheirFramesTheOthers) {
    auto avr = addOutput(FormatCode::Avr, "avr");
    auto msg = addOutput(FormatCode::Msg, "msg");
    const std::string line =
        "MSG,3,1,1,4840D6,1,2021/01/03,10:00:00.000,2021/01/03,10:00:00.000,,37000,,,51.1,-1.2,,,0,0,0,0";
    auto text = boost::make_shared<ModesMessage>();
    ASSERT_TRUE(text->parse(FormatCode::Msg, textBytes(line), uint32_t(line.size())));
    hub.handleMessage(text);

    auto synthesised = frameMessage(hexBytes(kDf17), false, FormatCode::Bin);
    synthesised->synthesised = true;
    hub.handleMessage(synthesised);

    EXPECT_EQ(msg->bytes(), line + "\r\n");
    EXPECT_EQ(avr->bytes(), "*8D4840D6202CC371C32CE0576098;\r\n");
    EXPECT_EQ(log.count("ServerManager::passMessageToOutputs(): unable to get message of type avr"), 1u);
}

// Each fatsv output gets its own copy of the text, in distinct buffers with the same bytes;
// outputs of other formats get nothing.
TEST_F(ServerManagerTest, FatsvLinesAreCopiedForEveryFatsvOutput) {
    auto first = addOutput(FormatCode::Fatsv, "fatsv 1");
    auto second = addOutput(FormatCode::Fatsv, "fatsv 2");
    auto avr = addOutput(FormatCode::Avr, "avr");
    hub.sendToFatsvOutputs("clock\t1\thexid\t4840D6\n");
    ASSERT_EQ(first->buffers.size(), 1u);
    EXPECT_EQ(first->bytes(), "clock\t1\thexid\t4840D6\n");
    EXPECT_EQ(second->bytes(), first->bytes());
    EXPECT_NE(first->buffers[0], second->buffers[0]);
    EXPECT_TRUE(avr->buffers.empty());
    // Messages never go to "fatsv" outputs.
    hub.handleMessage(frameMessage(kDf17));
    EXPECT_EQ(first->buffers.size(), 1u);
}

// The statistics' side of the road, as the web side plugs it in.
class RecordingStatistics : public DecodedMessageStep, public CounterSink {
public:
    // Keeps the frame length of each message that reaches the decoded step, and checks that the
    // hub hands over data with a receive time set.
    void handleMessage(const boost::shared_ptr<Message>& message, const boost::shared_ptr<ModesData>& data) override {
        decoded.push_back(message->length());
        EXPECT_NE(data->receiveTime, 0);
    }
    // Sums the amounts per counter id, so a counter reached several times shows its total.
    void addCounter(int32_t id, uint64_t amount) override { counters[id] += amount; }

    std::vector<uint32_t> decoded;  // the frame length of each message seen
    std::map<int32_t, uint64_t> counters;
};

// Only the clean DF17 reaches the decoded step, as length 14, and the Mode A/C reply adds one to
// kModeAcMessages. Output bytes include the MLAT-only AVR output that skipped both messages, which
// is why AVR bytes count twice.
TEST_F(ServerManagerTest, StatisticsSeeDecodedMessagesModeAcFramesAndOutputBytes) {
    RecordingStatistics statistics;
    hub.setStatistics(&statistics, &statistics);
    auto avr = addOutput(FormatCode::Avr, "avr");
    auto avrMlat = addOutput(FormatCode::Avr, "avr mlat", true);
    auto beast = addOutput(FormatCode::Beast, "beast");
    auto fatsv = addOutput(FormatCode::Fatsv, "fatsv");

    hub.handleMessage(frameMessage(kDf17));                                     // decoded: 32 AVR bytes twice, 23 Beast
    hub.handleMessage(frameMessage(std::vector<uint8_t>{0x12, 0x34}));          // Mode A/C: 8 AVR bytes twice, 11 Beast
    hub.handleMessage(frameMessage(hexBytes("8D4840D6202CC371C32CE0576099")));  // wrong parity: nothing
    hub.handleMessage(frameMessage(std::vector<uint8_t>{0x1A, 0x31}, false, FormatCode::None));
    hub.sendToFatsvOutputs("clock\t1\n");  // 8 bytes once

    EXPECT_EQ(statistics.decoded, std::vector<uint32_t>{14});
    EXPECT_EQ(statistics.counters[CounterSink::kModeAcMessages], 1u);
    // With the noted sizes this is (32 + 8) * 2 + (23 + 11) + 8 = 122 bytes.
    const uint64_t expected = avr->bytes().size() * 2 + beast->bytes().size() + fatsv->bytes().size();
    EXPECT_EQ(statistics.counters[CounterSink::kOutputBytes], expected);
    EXPECT_TRUE(avrMlat->buffers.empty());  // skipped, and still counted
    // Only the Mode A/C and output-byte counters are ever touched.
    EXPECT_EQ(statistics.counters.size(), 2u);
}

// An output that takes a whole read's output at once, as the TCP outputs do.
class BatchingOutput : public RecordingOutput {
public:
    using RecordingOutput::RecordingOutput;
    // Answering true makes the hub hold this output's bytes between beginRead and endRead and then
    // hand them over as one buffer.
    bool takesBatches() const override { return true; }
};

// The same outputs and messages, fed through a hub with or without reads.
struct BatchRun {
    TestHub<> parts;
    RecordingStatistics statistics;
    std::map<std::string, boost::shared_ptr<RecordingOutput>> outputs;

    // The six outputs mix formats, MLAT-only and batching, so that every route is compared between
    // two runs.
    BatchRun() {
        parts.hub.setStatistics(&statistics, &statistics);
        add(FormatCode::Beast, "beast", false, true);
        add(FormatCode::Beast, "beastmlat", true, true);
        add(FormatCode::Beast, "beast udp", false, false);
        add(FormatCode::Avr, "avr", false, true);
        add(FormatCode::Avr, "avr udp mlat", true, false);
        add(FormatCode::Msg, "msg", false, true);
    }
    // Each output is kept under its name, so two runs can be compared output by output.
    void add(FormatCode format, const std::string& name, bool mlatOnly, bool batching) {
        boost::shared_ptr<RecordingOutput> output;
        if (batching) {
            output = boost::make_shared<BatchingOutput>(parts.io);
        } else {
            output = boost::make_shared<RecordingOutput>(parts.io);
        }
        output->name = name;
        output->mlatOnly = mlatOnly;
        parts.hub.addOutput(format, output);
        outputs[name] = output;
    }
    // Feeds a decoded squitter, a received keepalive, an MLAT squitter and a Mode A/C reply; each
    // takes a different road to the outputs.
    void feed() {
        auto keepalive = frameMessage(std::vector<uint8_t>{0, 0}, true);
        keepalive->timestamp = {};
        keepalive->signal = 0;
        for (const auto& message : {frameMessage(kDf17), keepalive, frameMessage(kDf17, true),
                                    frameMessage(std::vector<uint8_t>{0x12, 0x34})}) {
            parts.hub.handleMessage(message);
        }
    }
};

// One run handles the messages outside any read, the other inside a single read. After endRead,
// each batching output holds one buffer with the same bytes it got message by message, and the
// counters match.
TEST(ServerManagerBatches, AReadReachesEachTcpOutputOnceWithTheBytesItWouldGetMessageByMessage) {
    // Both runs date their lines at the same moment, so that a millisecond
    // turning between them cannot tell them apart.
    const auto now = std::chrono::system_clock::now();
    BatchRun single;
    // The unbatched run's SBS writer returns the same fixed moment, so both runs date their msg
    // lines alike.
    single.parts.sbsMsgWriter = SbsMsgWriter([now] { return now; });
    single.feed();

    BatchRun batched;
    // beginRead takes the read's single clock reading, which dates every msg line written during
    // that read.
    batched.parts.hub.beginRead(now);
    batched.feed();
    // Until the read ends, only the outputs that take each message alone have any.
    for (const auto& entry : batched.outputs) {
        SCOPED_TRACE(entry.first);
        EXPECT_EQ(entry.second->buffers.empty(), entry.second->takesBatches());
    }
    batched.parts.hub.endRead();

    for (const auto& entry : batched.outputs) {
        SCOPED_TRACE(entry.first);
        const RecordingOutput& output = *entry.second;
        EXPECT_EQ(output.bytes(), single.outputs[entry.first]->bytes());
        // Non-batching outputs keep one buffer per message in both runs.
        EXPECT_EQ(output.buffers.size(), output.takesBatches() ? 1u : single.outputs[entry.first]->buffers.size());
    }
    EXPECT_EQ(batched.outputs["beastmlat"]->bytes().size(), 11u + 23u);  // the keepalive and the MLAT result
    EXPECT_EQ(batched.statistics.counters, single.statistics.counters);
    EXPECT_GT(batched.statistics.counters[CounterSink::kOutputBytes], 0u);

    // The next read starts empty.
    batched.parts.hub.beginRead(std::chrono::system_clock::now());
    batched.parts.hub.handleMessage(frameMessage(kDf17));
    batched.parts.hub.endRead();
    // 23 bytes is one DF17 Beast frame: escape, type, six timestamp bytes, signal and 14 frame
    // bytes. So nothing from the previous read is left over.
    EXPECT_EQ(batched.outputs["beast"]->buffers.back()->size(), 23u);
}

// What each output was handed, buffer by buffer.
std::map<std::string, std::vector<std::string>> buffersOf(const BatchRun& run) {
    // Keeps each buffer as its own string under the output's name, so runs are compared buffer by
    // buffer and not just in total bytes.
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& entry : run.outputs) {
        for (const auto& buffer : entry.second->buffers) out[entry.first].emplace_back(buffer->begin(), buffer->end());
    }
    return out;
}

// Wrapping each message in a read of its own must give the same buffers, counters and log lines as
// handling it with no read at all.
TEST(ServerManagerBatches, AMessageOutsideAReadTakesTheRoadOfAReadOfOne) {
    // A frame for each turn of the road: decoded, MLAT, Mode A/C, a received
    // keepalive, wrong parity, an SBS line (which no frame format can write)
    // and the frame made from it.
    const auto messages = [] {
        auto keepalive = frameMessage(std::vector<uint8_t>{0, 0}, true);
        keepalive->timestamp = {};
        keepalive->signal = 0;
        const std::string line =
            "MSG,3,1,1,4840D6,1,2021/01/03,10:00:00.000,2021/01/03,10:00:00.000,,37000,,,51.1,-1.2,,,0,0,0,0";
        auto text = boost::make_shared<ModesMessage>();
        text->parse(FormatCode::Msg, textBytes(line), uint32_t(line.size()));
        auto synthesised = frameMessage(hexBytes(kDf17), false, FormatCode::Bin);
        synthesised->synthesised = true;
        return std::vector<boost::shared_ptr<ModesMessage>>{frameMessage(kDf17),
                                                            frameMessage(kDf17, true),
                                                            frameMessage(std::vector<uint8_t>{0x12, 0x34}),
                                                            keepalive,
                                                            frameMessage("8D4840D6202CC371C32CE0576099"),
                                                            text,
                                                            synthesised};
    };
    LogCapture log;
    const auto now = std::chrono::system_clock::now();

    BatchRun alone;
    // Only the unbatched run needs the writer fixed to now; the other run passes now to each
    // beginRead.
    alone.parts.sbsMsgWriter = SbsMsgWriter([now] { return now; });
    for (const auto& message : messages()) alone.parts.hub.handleMessage(message);
    const auto aloneLines = log.lines();
    // Clears the captured lines so that the second run's log can be compared with the first's.
    Logger::clearWebLog();

    BatchRun inReads;
    for (const auto& message : messages()) {
        // Each message gets its own read, dated by the same moment that the first run's writer
        // returns.
        inReads.parts.hub.beginRead(now);
        inReads.parts.hub.handleMessage(message);
        inReads.parts.hub.endRead();
    }

    EXPECT_EQ(buffersOf(inReads), buffersOf(alone));
    EXPECT_EQ(inReads.statistics.counters, alone.statistics.counters);
    EXPECT_EQ(log.lines(), aloneLines);
    // Counted in the second run alone, since the log was cleared after the first.
    EXPECT_EQ(log.count("ServerManager::passMessageToOutputs(): unable to get message of type beast"), 1u);
    EXPECT_EQ(log.count("Wrong message"), 1u);
    EXPECT_EQ(alone.outputs["msg"]->buffers.size(), 3u);  // the lines of both squitters, and the SBS line
}

// Every line written in one read carries that read's clock reading, down to its milliseconds.
TEST(ServerManagerBatches, LinesOfAReadAreDatedByItsOneClockReading) {
    TestHub<> parts;
    auto msg = boost::make_shared<BatchingOutput>(parts.io);
    parts.hub.addOutput(FormatCode::Msg, msg);
    const auto read = std::chrono::system_clock::time_point(std::chrono::milliseconds(1609632000123));
    parts.hub.beginRead(read);
    parts.hub.handleMessage(frameMessage(kDf17));
    parts.hub.endRead();
    std::string date;
    formatSbsDateUtc(date, read);
    ASSERT_EQ(date, "2021/01/03,00:00:00.123");
    // The reading appears twice after the ",0," field, as both date fields of the line.
    EXPECT_NE(msg->bytes().find(",0," + date + "," + date + ","), std::string::npos) << msg->bytes();
}

// Outputs start and stop grouped by format, Beast then AVR then msg, each group in the order
// added. Stopping leaves the hub with no outputs and no counts.
TEST_F(ServerManagerTest, StartsAndStopsOutputsByFormatThenInputs) {
    RecordingOutput::events.clear();
    addOutput(FormatCode::Msg, "msg");
    addOutput(FormatCode::Beast, "beast 1");
    addOutput(FormatCode::Avr, "avr");
    addOutput(FormatCode::Beast, "beast 2");
    hub.start();
    hub.stop();
    const std::vector<std::string> expected = {"start beast 1", "start beast 2", "start avr", "start msg",
                                               "stop beast 1",  "stop beast 2",  "stop avr",  "stop msg"};
    EXPECT_EQ(RecordingOutput::events, expected);
    EXPECT_TRUE(hub.outputs().empty());
    EXPECT_TRUE(hub.outputCounts().empty());
}

TEST_F(ServerManagerTest, AnOutputOfAnUnknownFormatIsRefusedNotDropped) {
    // kFormatCodeCount lies past the last known format; addOutput throws invalid_argument and
    // keeps nothing.
    EXPECT_THROW(addOutput(FormatCode(kFormatCodeCount), "new"), std::invalid_argument);
    EXPECT_TRUE(hub.outputs().empty());
}

// Under stricter filters, the first altitude reply and the first squitter are both held back. The
// second squitter confirms the address, the table takes it, and the reply then passes.
TEST_F(ServerManagerTest, FiltersDecodingAndTablesRunAtTheirPlaces) {
    // Two squitters confirm an address; a reply with the address on its parity
    // passes only once the address is tracked.
    parts.modesFilter.setAdsbValidation(2, 60);
    parts.modesFilter.setModesValidation(0, 5);
    parts.modesFilter.setRejectUnassigned(true);
    FatsvTable fatsvTable(parts.io, [](const std::string&) {});
    hub.addTable(fatsvTable);
    auto avr = addOutput(FormatCode::Avr, "avr");
    // A DF4 reply whose parity carries the squitter's own address, 4840D6.
    const auto altitudeReply = withResidual(hexBytes("20001838CA3804"), 0x4840D6);

    // Order matters here: the reply arrives before its address is tracked.
    hub.handleMessage(frameMessage(altitudeReply));
    hub.handleMessage(frameMessage(kDf17));
    EXPECT_EQ(avr->bytes(), "");  // neither counted enough nor tracked; no "Wrong message" either
    EXPECT_EQ(log.count("Wrong message"), 0u);
    EXPECT_EQ(fatsvTable.size(), 0u);

    hub.handleMessage(frameMessage(kDf17));
    hub.handleMessage(frameMessage(altitudeReply));
    // The second squitter passes, and then the reply passes with a tracked address.
    EXPECT_EQ(avr->bytes(), avrLine(hexBytes(kDf17)) + avrLine(altitudeReply));
    EXPECT_EQ(fatsvTable.size(), 1u);
    // The debug dump of each decoded message: its AVR text, then its fields.
    EXPECT_EQ(log.count("*8D4840D6202CC371C32CE0576098;"), 1u);
}

// With a 2000 microsecond period and the switch on, each Beast output, MLAT-only included, is sent
// the keepalive again and again until stop, while AVR gets nothing.
TEST(ServerManagerKeepalive, BeastOutputsGetAKeepaliveEveryPeriodUntilStop) {
    TestHub<> parts(std::chrono::microseconds(2000));
    ServerManager& hub = parts.hub;
    hub.setBeastKeepalive(true);
    boost::asio::io_context& io = parts.io;
    auto beast = boost::make_shared<RecordingOutput>(io);
    auto beastMlat = boost::make_shared<RecordingOutput>(io);
    beastMlat->mlatOnly = true;
    auto avr = boost::make_shared<RecordingOutput>(io);
    hub.addOutput(FormatCode::Beast, beast);
    hub.addOutput(FormatCode::Beast, beastMlat);
    hub.addOutput(FormatCode::Avr, avr);
    hub.start();
    ASSERT_TRUE(runUntil(io, [&] { return beast->buffers.size() >= 3; }));
    EXPECT_EQ(*beast->buffers[0], hexBytes("1A 31 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(beast->buffers[0], beast->buffers[2]);  // one frame for the whole run
    EXPECT_GE(beastMlat->buffers.size(), 2u);
    EXPECT_TRUE(avr->buffers.empty());

    hub.stop();
    // Counted right after stop; any later keepalive would raise this count.
    const size_t sent = beast->buffers.size();
    // The cancelled wait sends nothing and arms nothing.
    ASSERT_TRUE(runOut(io));
    EXPECT_EQ(beast->buffers.size(), sent);
}

// Without setBeastKeepalive the loop runs out of work after start, and no keepalive is sent even
// with a 1000 microsecond period.
TEST(ServerManagerKeepalive, NoKeepaliveWithoutTheSwitch) {
    TestHub<> parts(std::chrono::microseconds(1000));
    ServerManager& hub = parts.hub;
    auto beast = boost::make_shared<RecordingOutput>(parts.io);
    hub.addOutput(FormatCode::Beast, beast);
    hub.start();
    EXPECT_TRUE(runOut(parts.io));
    EXPECT_TRUE(beast->buffers.empty());
    hub.stop();
}

}  // namespace

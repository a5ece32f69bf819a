// SBS "MSG" and "MLAT" lines read from an input, and the Mode S frames made
// from them: every refusal, the exact frame layouts, and the frames decoded
// back by the field decoder to the values of the line.
#include "codec/Crc.h"
#include "codec/Decoder.h"
#include "codec/Message.h"
#include "codec/ModesData.h"
#include "codec/ModesDecoder.h"
#include "codec/ModesMessage.h"
#include "codec/SbsMsg.h"

#include "CodecTestSupport.h"

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// Field numbers of the line.
enum : int {
    // Numbers start at 1, counting columns as they appear in the line; sbsLine and the
    // recorded-line test subtract one to index the split fields.
    kType = 1,
    kTransmission = 2,
    kHexIdent = 5,
    kCallsign = 11,
    kAltitude = 12,
    kGroundSpeed = 13,
    kTrack = 14,
    kLatitude = 15,
    kLongitude = 16,
    kVerticalRate = 17,
    kSquawk = 18,
    kAlert = 19,
    kEmergency = 20,
    kSpi = 21,
    kOnGround = 22,
};

// A line as a receiver writes it, with the given fields filled and the rest empty.
std::string sbsLine(const std::string& type, int transmission, const std::string& hex,
                    const std::map<int, std::string>& values = {}, int fieldCount = 22) {
    // The first ten columns get fixed counters and timestamps, so a test only names the fields it
    // cares about; the bound on fieldCount lets lines shorter than ten fields be built too.
    std::vector<std::string> fields(static_cast<size_t>(fieldCount));
    const char* const head[] = {"", "", "1", "1", "", "1", "2022/04/10", "12:52:21.740", "2022/04/10", "12:52:21.793"};
    for (int i = 0; i < 10 && i < fieldCount; ++i) fields[size_t(i)] = head[i];
    fields[0] = type;
    if (fieldCount > 1) fields[1] = std::to_string(transmission);
    if (fieldCount > 4) fields[4] = hex;
    // Every key must be at most fieldCount, since it indexes the vector directly after subtracting
    // one.
    for (const auto& value : values) fields[size_t(value.first - 1)] = value.second;
    std::string line;
    // Fields are joined with no trailing comma, so 22 fields give 21 commas; the field count is
    // what parse checks.
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
    return line;
}

std::string msgLine(int transmission, const std::map<int, std::string>& values = {}) {
    return sbsLine("MSG", transmission, "4840D6", values);
}

std::string mlatLine(const std::map<int, std::string>& values) {
    // MLAT lines here carry 25 fields, more than the 22 a MSG line must have, and a different
    // address so their frames are told apart.
    return sbsLine("MLAT", 3, "A1B2C3", values, 25);
}

SbsMsg parsed(const std::string& line) {
    SbsMsg sbs;
    // A refused line records a test failure naming the line but still returns the object, so the
    // caller goes on with empty fields.
    EXPECT_TRUE(sbs.parse(line.data(), uint32_t(line.size()))) << line;
    return sbs;
}

// The frames of a line, each as hex.
std::vector<std::string> framesOf(const std::string& line) {
    const SbsMsg sbs = parsed(line);
    uint8_t out[SbsMsg::kMaxAvrBytes];
    const uint32_t total = sbs.toAvr(out);
    // toAvr writes its frames back to back and returns the total byte count. A total of exactly 7
    // is read as one short frame; any other total is cut into 14-byte long frames, so 28 gives
    // two.
    const uint32_t length = total == 7 ? 7 : 14;
    std::vector<std::string> frames;
    for (uint32_t offset = 0; offset < total; offset += length) {
        frames.push_back(toHex(std::vector<uint8_t>(out + offset, out + offset + length)));
    }
    return frames;
}

std::vector<uint8_t> frameOf(const std::string& line, size_t index = 0) {
    const auto frames = framesOf(line);
    // An index past the last frame gives an empty vector rather than throwing.
    return index < frames.size() ? hexBytes(frames[index]) : std::vector<uint8_t>();
}

// Feeds frames to one field decoder at a pinned receive time, as the hub does.
class FrameDecoding {
public:
    // Airborne position tests resolve a position only from an even and an odd frame. Surface tests
    // replace this point with one near their own track, because a surface CPR position is resolved
    // against a nearby reference.
    FrameDecoding() { decoder.setConfiguredLocation(CprPosition{37.6, -122.4}); }

    // The receive time is pinned so that decoding never depends on the clock; the position tests
    // rely on every frame of a line sharing one time.
    ModesData decode(const std::vector<uint8_t>& frame, int32_t time = 1649595141) {
        ModesMessage received;
        EXPECT_TRUE(received.parse(FormatCode::Bin, frame.data(), uint32_t(frame.size())));
        received.synthesised = true;
        auto message = received.toMessage();
        message->receiveTime = time;
        auto data = boost::make_shared<ModesData>();
        // The ModesData is filled in place, and the return value is kept in decoded for the caller
        // to check.
        decoded = decoder.decode(message, data);
        return *data;
    }

    // The line's frames, then its first frame again: the third position frame
    // of an aircraft is the first that yields a position.
    std::vector<ModesData> decodeLine(const std::string& line, bool repeatFirst) {
        std::vector<ModesData> out;
        auto frames = framesOf(line);
        if (repeatFirst && !frames.empty()) frames.push_back(frames.front());
        for (const auto& frame : frames) {
            out.push_back(decode(hexBytes(frame)));
            EXPECT_TRUE(decoded) << frame;
        }
        return out;
    }

    ModesDecoder decoder;
    // Result of the most recent decode call; false until one succeeds.
    bool decoded = false;
};

}  // namespace

// splitCsv appends to the vector without clearing it, which the leading "kept" entry proves. Empty
// text gives one empty field, and n commas give n + 1 fields, since quotes have no special
// meaning.
TEST(SbsMsgTest, SplitsAtEveryComma) {
    struct Case {
        const char* text;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"", {""}},           {"MSG", {"MSG"}},  {"a,b", {"a", "b"}},
        {",,", {"", "", ""}}, {"a,", {"a", ""}}, {"\"a,b\"", {"\"a", "b\""}},  // no quoting
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string_view> fields{"kept"};
        splitCsv(c.text, fields);
        ASSERT_EQ(fields.size(), c.fields.size() + 1);
        for (size_t i = 0; i < c.fields.size(); ++i) EXPECT_EQ(fields[i + 1], c.fields[i]);
    }
}

// Each refused line must log exactly one line naming the field as written. The cases bound the
// rules: the type must match "MSG" or "MLAT" exactly, and MSG needs exactly 22 fields while MLAT
// needs at least 22. The transmission type must lie from 1 to 8, and the address must be nonzero
// hex of at most six digits. Track above 360, latitude beyond 90, longitude beyond 180, NaN,
// infinity and overflowing numbers are all refused.
TEST(SbsMsgTest, RefusesUnusableLinesWithTheirLogLine) {
    struct Case {
        std::string line;
        std::string log;
    };
    const std::string short21 = sbsLine("MSG", 3, "4840D6", {}, 21);
    const std::string long23 = sbsLine("MSG", 3, "4840D6", {}, 23);
    const std::string mlat21 = sbsLine("MLAT", 3, "4840D6", {}, 21);
    const Case cases[] = {
        {sbsLine("MSGX", 3, "4840D6"), "SbsMsg() raw message MSGX"},
        {sbsLine("msg", 3, "4840D6"), "SbsMsg() raw message msg"},
        {"*8D4840D6202CC371C32CE0576098;", "SbsMsg() raw message *8D4840D6202CC371C32CE0576098;"},
        {short21, "SbsMsg() invalid format " + short21},
        {long23, "SbsMsg() invalid format " + long23},
        {mlat21, "SbsMsg() invalid format " + mlat21},
        {msgLine(0), "SbsMsg() invalid Transmission Type 0"},
        {msgLine(9), "SbsMsg() invalid Transmission Type 9"},
        {msgLine(3, {{kTransmission, "x"}}), "SbsMsg() invalid Transmission Type x"},
        {msgLine(3, {{kHexIdent, "000000"}}), "SbsMsg() invalid HexIdent 000000"},
        {msgLine(3, {{kHexIdent, "ZZ"}}), "SbsMsg() invalid HexIdent ZZ"},
        {msgLine(3, {{kHexIdent, ""}}), "SbsMsg() invalid HexIdent "},
        {msgLine(3, {{kHexIdent, "1000000"}}), "SbsMsg() invalid HexIdent 1000000"},
        {msgLine(3, {{kAltitude, "00"}}), "SbsMsg() invalid Altitude 00"},
        {msgLine(3, {{kAltitude, "abc"}}), "SbsMsg() invalid Altitude abc"},
        {msgLine(4, {{kGroundSpeed, "fast"}}), "SbsMsg() invalid Ground Speed fast"},
        {msgLine(4, {{kTrack, "360.5"}}), "SbsMsg() invalid track 360.5"},
        {msgLine(4, {{kTrack, "nan"}}), "SbsMsg() invalid track nan"},
        {msgLine(3, {{kLatitude, "90.5"}}), "SbsMsg() invalid Latitude 90.5"},
        {msgLine(3, {{kLatitude, "-inf"}}), "SbsMsg() invalid Latitude -inf"},
        {msgLine(3, {{kLongitude, "-180.01"}}), "SbsMsg() invalid Longitude -180.01"},
        {msgLine(3, {{kLongitude, "NAN"}}), "SbsMsg() invalid Longitude NAN"},
        {msgLine(4, {{kVerticalRate, "1e999"}}), "SbsMsg() invalid Vertical Rate 1e999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        LogCapture log;
        SbsMsg sbs;
        EXPECT_FALSE(sbs.parse(c.line.data(), uint32_t(c.line.size())));
        // Comparing the whole list, not just the first line, also proves that parse logs nothing
        // else.
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.log});
    }
}

// Fractional altitude and speed are truncated, 37000.7 to 37000, and the squawk is read as hex, so
// each digit keeps its own nibble in 0x7700. A flag of -1 is set, a flag of 0 is present but
// clear, and an empty field is absent.
TEST(SbsMsgTest, ReadsTheFieldsOfAUsableLine) {
    const SbsMsg sbs = parsed(msgLine(3, {{kCallsign, "N1600W  "},
                                          {kAltitude, "37000.7"},
                                          {kGroundSpeed, "451.9"},
                                          {kTrack, "360"},
                                          {kLatitude, "-33.9"},
                                          {kLongitude, "151.2"},
                                          {kVerticalRate, "-1152"},
                                          {kSquawk, "7700"},
                                          {kAlert, "-1"},
                                          {kEmergency, "0"},
                                          {kOnGround, "1"}}));
    EXPECT_FALSE(sbs.mlat);
    EXPECT_EQ(sbs.transmissionType, 3);
    EXPECT_EQ(sbs.address, 0x4840D6u);
    EXPECT_EQ(sbs.callsign, "N1600W  ");  // untrimmed
    EXPECT_EQ(sbs.altitude, 37000);
    EXPECT_EQ(sbs.groundSpeed, 451);  // a whole number: the fraction is dropped
    EXPECT_EQ(sbs.track, 360);
    EXPECT_EQ(sbs.latitude, -33.9);
    EXPECT_EQ(sbs.longitude, 151.2);
    EXPECT_EQ(sbs.verticalRate, -1152);
    EXPECT_EQ(sbs.squawk, 0x7700u);
    EXPECT_TRUE(sbs.isSet(SbsMsg::HasAlert, sbs.alert));
    EXPECT_TRUE(sbs.has(SbsMsg::HasEmergency));
    EXPECT_FALSE(sbs.emergency);
    EXPECT_FALSE(sbs.has(SbsMsg::HasSpi));  // empty field
    EXPECT_TRUE(sbs.isSet(SbsMsg::HasOnGround, sbs.onGround));

    // Zero counts as a value, and presence holds one bit per filled field, so a line with only an
    // altitude has only HasAltitude.
    const SbsMsg zero = parsed(msgLine(5, {{kAltitude, "0"}}));
    EXPECT_TRUE(zero.has(SbsMsg::HasAltitude));
    EXPECT_EQ(zero.altitude, 0);
    EXPECT_EQ(zero.presence, SbsMsg::HasAltitude);

    // An "MLAT" line may carry more than 22 fields.
    const SbsMsg mlat = parsed(mlatLine({{kAltitude, "3000"}}));
    EXPECT_TRUE(mlat.mlat);
    EXPECT_EQ(mlat.address, 0xA1B2C3u);
}

// Each type needs all of its data, so a partial set gives no frame and one log line. MSG2 and MSG3
// need latitude and longitude together, and MSG3 also needs an altitude. MSG4 needs a vertical
// rate besides speed and track, and MSG7 needs an on-ground flag besides the altitude.
TEST(SbsMsgTest, ReportsEachTypeThatLacksItsData) {
    struct Case {
        std::string line;
        const char* log;
    };
    const Case cases[] = {
        {msgLine(1), "SbsMsg::toAvr() MSG1 no data"},
        {msgLine(2, {{kLatitude, "37.5"}}), "SbsMsg::toAvr() MSG2 no data"},
        {msgLine(3, {{kLatitude, "37.5"}, {kAltitude, "3000"}}), "SbsMsg::toAvr() MSG3 no data"},
        {msgLine(3, {{kLatitude, "37.5"}, {kLongitude, "-122.1"}}), "SbsMsg::toAvr() MSG3 no data"},
        {msgLine(4, {{kGroundSpeed, "400"}, {kTrack, "90"}}), "SbsMsg::toAvr() MSG4 no data"},
        {msgLine(5), "SbsMsg::toAvr() MSG5 no data"},
        {msgLine(6), "SbsMsg::toAvr() MSG6 no data"},
        // A digit beyond 7 has no place in an identity code.
        {msgLine(6, {{kSquawk, "1280"}}), "SbsMsg::toAvr() MSG6 no data"},
        {msgLine(6, {{kSquawk, "17700"}}), "SbsMsg::toAvr() MSG6 no data"},
        {msgLine(7, {{kAltitude, "31000"}}), "SbsMsg::toAvr() MSG7 no data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const SbsMsg sbs = parsed(c.line);
        LogCapture log;
        uint8_t out[SbsMsg::kMaxAvrBytes];
        EXPECT_EQ(sbs.toAvr(out), 0u);
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.log});
    }
    // An "MLAT" line with speed and vertical rate but no track and no position.
    EXPECT_TRUE(framesOf(mlatLine({{kGroundSpeed, "300"}, {kVerticalRate, "640"}})).empty());
}

TEST(SbsMsgTest, WritesKnownFramesByteForByte) {
    // A recorded identification squitter and a recorded even airborne position
    // (address 40621D at 38 000 ft), rebuilt from the values they carry.
    EXPECT_EQ(framesOf(msgLine(1, {{kCallsign, "klm1023"}, {kOnGround, "0"}})),
              std::vector<std::string>{"8D 48 40 D6 20 2C C3 71 C3 2C E0 57 60 98"});
    // A position line gives an even and an odd frame, and only the even one matches the recorded
    // frame.
    const auto position = framesOf(sbsLine(
        "MSG", 3, "40621D", {{kAltitude, "38000"}, {kLatitude, "52.2572021484375"}, {kLongitude, "3.91937255859375"}}));
    ASSERT_EQ(position.size(), 2u);
    EXPECT_EQ(position[0], "8D 40 62 1D 58 C3 82 D6 90 C8 AC 28 63 A7");

    // A callsign of three characters is padded with blanks (code 32).
    const auto ab1 = frameOf(msgLine(1, {{kCallsign, "ab1"}}));
    // The six data bytes after the type code hold eight 6-bit characters, the first in bits 42 to
    // 47. 'a' and 'b' become codes 1 and 2 and '1' keeps its value 49. The five blanks of code 32
    // fill the low 30 bits as 0x20820820.
    const uint64_t characters = uint64_t(ab1[5]) << 40 | uint64_t(ab1[6]) << 32 | uint64_t(ab1[7]) << 24 |
                                uint64_t(ab1[8]) << 16 | uint64_t(ab1[9]) << 8 | ab1[10];
    const uint64_t expected = uint64_t(1) << 42 | uint64_t(2) << 36 | uint64_t('1') << 30 | 0x20820820ull;
    EXPECT_EQ(characters, expected);
    EXPECT_EQ(ab1[0], 0x8E);  // no on-ground flag: capability 6

    // Squawk 7700: A=7, B=7, C=0, D=0 as C1 A1 C2 A2 C4 A4 0 B1 D1 B2 D2 B4 D4.
    const auto identity = frameOf(msgLine(6, {{kSquawk, "7700"}}));
    ASSERT_EQ(identity.size(), 7u);
    // 0x28 is DF 5 with flight status 0; the identity sits in the low 13 bits of bytes 2 and 3,
    // 0x0AAA, which are 0101010101010 in the order above.
    EXPECT_EQ(identity[0], 0x28);
    EXPECT_EQ(identity[2], 0x0A);
    EXPECT_EQ(identity[3], 0xAA);
    // In DF 4, 5 and 16 frames the parity is the CRC XORed with the address, so the CRC over the
    // whole frame leaves the address.
    EXPECT_EQ(modesCrcResidual(identity.data(), 7), 0x4840D6u);

    // 38 000 ft: code 1560 with M = 0 and Q = 1 spread into the 13-bit field 0x1838.
    const auto altitude = frameOf(msgLine(5, {{kAltitude, "38000"}, {kOnGround, "0"}}));
    ASSERT_EQ(altitude.size(), 7u);
    // 0x20 is DF 4 with flight status 0.
    EXPECT_EQ(toHex(std::vector<uint8_t>(altitude.begin(), altitude.begin() + 4)), "20 00 18 38");
    EXPECT_EQ(modesCrcResidual(altitude.data(), 7), 0x4840D6u);

    const auto acas = frameOf(msgLine(7, {{kAltitude, "38000"}, {kOnGround, "-1"}}));
    ASSERT_EQ(acas.size(), 14u);
    // 0x84 is DF 16 with the vertical-status bit set for on-ground -1. Byte 1 and the top bit of
    // byte 2 hold RI 8, the low 13 bits of bytes 2 and 3 hold the altitude 0x1838, and bytes 4 to
    // 10 stay zero.
    EXPECT_EQ(toHex(std::vector<uint8_t>(acas.begin(), acas.begin() + 11)), "84 04 18 38 00 00 00 00 00 00 00");
    EXPECT_EQ(modesCrcResidual(acas.data(), 14), 0x4840D6u);

    struct AllCall {
        const char* onGround;
        uint8_t first;
    };
    // Each first byte is DF 11 with capability 4 on the ground, 5 airborne, or 6 when the flag is
    // empty.
    for (const AllCall c : {AllCall{"-1", 0x5C}, AllCall{"0", 0x5D}, AllCall{"", 0x5E}}) {
        SCOPED_TRACE(c.onGround);
        const auto allCall = frameOf(msgLine(8, {{kOnGround, c.onGround}}));
        ASSERT_EQ(allCall.size(), 7u);
        EXPECT_EQ(toHex(std::vector<uint8_t>(allCall.begin(), allCall.begin() + 4)),
                  toHex(std::vector<uint8_t>{c.first, 0x48, 0x40, 0xD6}));
        // An all-call reply carries plain parity with interrogator 0, so its residual is zero,
        // unlike the address left by DF 4, 5 and 16.
        EXPECT_EQ(modesCrcResidual(allCall.data(), 7), 0u);
    }
}

TEST(SbsMsgTest, HoldsValuesBeyondAFieldAtItsLimit) {
    FrameDecoding decoding;
    struct Case {
        std::string line;
        int altitude;  // decoded
    };
    // Altitudes are clamped to the 11-bit 25-foot code. The top code 2047 gives 2047 * 25 - 1000 =
    // 50175, and code 0 gives -1000. A MSG3 line without a position still yields a frame with the
    // clamped altitude.
    const Case cases[] = {
        {msgLine(5, {{kAltitude, "99999999999999999999"}}), 50175},
        {msgLine(5, {{kAltitude, "60000"}}), 50175},
        {msgLine(5, {{kAltitude, "-5000"}}), -1000},
        {msgLine(3, {{kAltitude, "1000000"}}), 50175},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ModesData d = decoding.decode(frameOf(c.line));
        ASSERT_TRUE(d.has(FieldAltitude));
        EXPECT_EQ(d.altitude, c.altitude);
    }
    // The fastest and steepest a velocity frame can tell, however far beyond.
    const ModesData v =
        decoding.decode(frameOf(msgLine(4, {{kGroundSpeed, "100000"}, {kTrack, "45"}, {kVerticalRate, "-1e12"}})));
    ASSERT_TRUE(v.has(FieldGs));
    // Each speed component is clamped to 1022 knots, so a 45-degree track gives 1022 * sqrt(2) and
    // keeps its angle. The vertical rate is clamped to 510 steps of 64 ft/min.
    EXPECT_NEAR(v.gs, 1022 * std::sqrt(2.0), 0.01);
    EXPECT_NEAR(v.tt, 45, 0.01);
    EXPECT_EQ(v.vr, -510 * 64);
}

TEST(SbsMsgTest, EncodesTheSurfaceMovementCode) {
    struct Case {
        const char* speed;
        uint32_t code;
    };
    // An empty speed gives 0, zero or negative gives 1, and 175 knots and above all give 124. The
    // pairs at 70 to 72 and at 100 and 101 sit on either side of band edges.
    const Case cases[] = {
        {"", 0},    {"-3", 1},  {"0", 1},   {"1", 8},     {"2", 12},    {"3", 15},    {"15", 38},   {"16", 40},
        {"70", 93}, {"71", 94}, {"72", 95}, {"100", 108}, {"101", 109}, {"174", 123}, {"175", 124}, {"4000", 124},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(parsed(msgLine(2, {{kGroundSpeed, c.speed}})).encodeMovement(), c.code);
    }
}

TEST(SbsMsgTest, MsgFramesDecodeBackToTheLine) {
    FrameDecoding decoding;

    // The decoder reads the callsign in upper case with the padding blanks trimmed, so "ab1" comes
    // back as "AB1".
    const auto ident = decoding.decodeLine(msgLine(1, {{kCallsign, "ab1"}, {kOnGround, "-1"}}), false);
    ASSERT_EQ(ident.size(), 1u);
    EXPECT_EQ(ident[0].callsign, "AB1");
    EXPECT_EQ(ident[0].address, 0x4840D6u);
    EXPECT_TRUE(ident[0].has(FieldGr) && ident[0].gr);

    // An altitude without a position gives a frame of type code 0, and with no on-ground field the
    // decoder reports airborne.
    const auto status = decoding.decodeLine(msgLine(3, {{kAltitude, "35000"}}), false);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].typeCode, 0);
    EXPECT_EQ(status[0].altitude, 35000);
    EXPECT_TRUE(status[0].has(FieldGr));
    EXPECT_FALSE(status[0].gr);

    const auto velocity =
        decoding.decodeLine(msgLine(4, {{kGroundSpeed, "451"}, {kTrack, "271.3"}, {kVerticalRate, "-1152"}}), false);
    ASSERT_EQ(velocity.size(), 1u);
    // The tolerances allow for whole-knot speed components: 451 knots at 271.3 degrees cannot be
    // rebuilt exactly.
    EXPECT_NEAR(velocity[0].gs, 451, 0.6);
    EXPECT_NEAR(velocity[0].tt, 271.3, 0.2);
    EXPECT_EQ(velocity[0].vr, -1152);

    const auto altitude =
        decoding.decodeLine(msgLine(5, {{kAltitude, "37025"}, {kAlert, "-1"}, {kOnGround, "0"}}), false);
    ASSERT_EQ(altitude.size(), 1u);
    EXPECT_EQ(altitude[0].df, 4);
    EXPECT_EQ(altitude[0].address, 0x4840D6u);
    EXPECT_EQ(altitude[0].altitude, 37025);
    // Flight status 2 is airborne with an alert, built from alert -1 and on-ground 0.
    EXPECT_EQ(altitude[0].fs, 2);  // airborne with an alert

    const auto squawk = decoding.decodeLine(msgLine(6, {{kSquawk, "7700"}, {kSpi, "-1"}}), false);
    ASSERT_EQ(squawk.size(), 1u);
    EXPECT_EQ(squawk[0].squawk, 0x7700);
    EXPECT_TRUE(squawk[0].has(FieldPa) && squawk[0].pa);
    EXPECT_EQ(squawk[0].fs, 5);  // SPI without an alert
    EXPECT_EQ(squawk[0].address, 0x4840D6u);

    const auto acas = decoding.decodeLine(msgLine(7, {{kAltitude, "250"}, {kOnGround, "-1"}}), false);
    ASSERT_EQ(acas.size(), 1u);
    EXPECT_EQ(acas[0].df, 16);
    EXPECT_EQ(acas[0].altitude, 250);
    EXPECT_TRUE(acas[0].gr);
    EXPECT_EQ(acas[0].ri, 8);

    const auto allCall = decoding.decodeLine(msgLine(8, {{kOnGround, "0"}}), false);
    ASSERT_EQ(allCall.size(), 1u);
    EXPECT_EQ(allCall[0].df, 11);
    EXPECT_EQ(allCall[0].ca, 5);
    EXPECT_EQ(allCall[0].address, 0x4840D6u);
}

TEST(SbsMsgTest, PositionsDecodeBackInAllFourQuadrants) {
    struct Case {
        double latitude;
        double longitude;
    };
    // The four quadrants, the equator, the poles' last zones and the date line.
    const Case cases[] = {
        {52.2572, 3.9194}, {37.61, -122.38}, {-33.9461, 151.1772}, {-22.81, -43.25}, {0.0, 10.0},
        {86.9, 100.0},     {-88.5, -170.0},  {1.35, 179.99},       {-0.5, -179.99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.latitude << " " << c.longitude);
        // std::to_string keeps six decimals, so the expected values are read back from the same
        // strings the line carries.
        const std::string lat = std::to_string(c.latitude);
        const std::string lon = std::to_string(c.longitude);
        const double latitude = std::stod(lat);
        const double longitude = std::stod(lon);
        // Resolution: a latitude zone (6 degrees) and a longitude zone (at most
        // 360 degrees) in 2^17 steps; surface frames a quarter of that.
        const double latStep = 6.0 / 131072;
        // Odd frames cut longitude into NL - 1 zones, with at least one near the poles where NL is
        // 1. At the equator NL is 59, giving 360 / 58 / 131072 degrees.
        const double lonStep = 360.0 / std::max(cprNL(latitude) - 1, 1) / 131072;

        FrameDecoding airborne;
        const auto a = airborne.decodeLine(
            msgLine(3, {{kAltitude, "35000"}, {kLatitude, lat}, {kLongitude, lon}, {kEmergency, "-1"}}), true);
        ASSERT_EQ(a.size(), 3u);
        // Type code 11 is the airborne position; the first frame is even and the second odd, and
        // the repeated even frame is what yields the position.
        EXPECT_EQ(a[0].typeCode, 11);
        EXPECT_EQ(a[0].altitude, 35000);
        EXPECT_TRUE(a[0].pa);
        EXPECT_FALSE(a[0].cpr);
        EXPECT_TRUE(a[1].cpr);
        ASSERT_TRUE(a[2].has(FieldLat)) << "no airborne position";
        EXPECT_NEAR(a[2].lat, latitude, latStep);
        EXPECT_NEAR(std::remainder(a[2].lon - longitude, 360.0), 0, lonStep);

        FrameDecoding surface;
        // The reference sits 0.2 degrees north of the aircraft, close enough for the surface
        // decode to pick its zone.
        surface.decoder.setConfiguredLocation(CprPosition{latitude + 0.2, longitude});
        const auto s = surface.decodeLine(
            msgLine(2, {{kGroundSpeed, "16"}, {kTrack, "93.5"}, {kLatitude, lat}, {kLongitude, lon}}), true);
        ASSERT_EQ(s.size(), 3u);
        EXPECT_EQ(s[0].typeCode, 7);
        EXPECT_EQ(s[0].gs, 16);
        // A surface track has 7 bits, so one step is 360 / 128 degrees.
        EXPECT_NEAR(s[0].tt, 93.5, 360.0 / 128);
        ASSERT_TRUE(s[2].has(FieldLat)) << "no surface position";
        EXPECT_NEAR(s[2].lat, latitude, latStep / 4);
        EXPECT_NEAR(std::remainder(s[2].lon - longitude, 360.0), 0, lonStep / 4);
    }
}

TEST(SbsMsgTest, MlatFramesDecodeBackToTheLine) {
    FrameDecoding airborne;
    const auto a = airborne.decodeLine(mlatLine({{kAltitude, "12000"},
                                                 {kLatitude, "-37.8136"},
                                                 {kLongitude, "144.9631"},
                                                 {kGroundSpeed, "300"},
                                                 {kTrack, "180"},
                                                 {kVerticalRate, "640"}}),
                                       false);
    // MLAT lines become DF 18 frames with CF 2, with position type code 18 where MSG lines use 11
    // and velocity type code 19.
    ASSERT_EQ(a.size(), 3u);  // even and odd positions, then the velocity
    for (const auto& d : a) {
        EXPECT_EQ(d.df, 18);
        EXPECT_EQ(d.cf, 2);
        EXPECT_EQ(d.address, 0xA1B2C3u);
    }
    EXPECT_EQ(a[0].typeCode, 18);
    EXPECT_EQ(a[0].altitude, 12000);
    EXPECT_EQ(a[2].typeCode, 19);
    EXPECT_NEAR(a[2].gs, 300, 0.6);
    EXPECT_NEAR(a[2].tt, 180, 0.2);
    EXPECT_EQ(a[2].vr, 640);
    // A new even frame after the odd one gives the position, just as repeating the first frame
    // does.
    const auto third =
        airborne.decode(frameOf(mlatLine({{kAltitude, "12000"}, {kLatitude, "-37.8136"}, {kLongitude, "144.9631"}})));
    ASSERT_TRUE(third.has(FieldLat));
    EXPECT_NEAR(third.lat, -37.8136, 1e-4);
    EXPECT_NEAR(third.lon, 144.9631, 1e-4);

    // On the ground: surface positions only, the speed from the movement code.
    FrameDecoding surface;
    surface.decoder.setConfiguredLocation(CprPosition{-37.67, 144.84});
    const std::string ground = mlatLine({{kAltitude, "0"},
                                         {kLatitude, "-37.6690"},
                                         {kLongitude, "144.8410"},
                                         {kGroundSpeed, "12"},
                                         {kTrack, "270"},
                                         {kVerticalRate, "0"},
                                         {kOnGround, "-1"}});
    const auto s = surface.decodeLine(ground, true);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].df, 18);
    EXPECT_EQ(s[0].typeCode, 7);
    EXPECT_TRUE(s[0].gr);
    EXPECT_EQ(s[0].gs, 12);
    EXPECT_NEAR(s[0].tt, 270, 3);
    ASSERT_TRUE(s[2].has(FieldLat));
    EXPECT_NEAR(s[2].lat, -37.6690, 1e-5);
    EXPECT_NEAR(s[2].lon, 144.8410, 1e-5);
}

TEST(SbsMsgTest, LongitudeZonesFollowTheLatitudeTheReceiverDecodes) {
    // 10.47047 lies just below the latitude where the zones go from 59 to 58,
    // but its frames carry a latitude just above it: their longitude must be
    // cut in 58 zones, or it decodes elsewhere.
    const std::string lat = "10.47047";
    FrameDecoding airborne;
    const auto a = airborne.decodeLine(msgLine(3, {{kAltitude, "9000"}, {kLatitude, lat}, {kLongitude, "45"}}), true);
    ASSERT_TRUE(a[2].has(FieldLat));
    EXPECT_NEAR(a[2].lon, 45, 1e-4);

    // A surface track just below, then one frame that crosses.
    FrameDecoding surface;
    surface.decoder.setConfiguredLocation(CprPosition{10.5, 45});
    // This track gives the surface decoder a position before the crossing frame.
    const auto track = surface.decodeLine(msgLine(2, {{kLatitude, "10.4704"}, {kLongitude, "45"}}), true);
    ASSERT_TRUE(track[2].has(FieldLat));
    // One frame alone is expected to decode, because the track already has a position.
    const ModesData crossing = surface.decode(frameOf(msgLine(2, {{kLatitude, lat}, {kLongitude, "45"}})));
    ASSERT_TRUE(crossing.has(FieldLat));
    EXPECT_NEAR(crossing.lat, 10.47047, 1e-5);
    EXPECT_NEAR(crossing.lon, 45, 1e-5);
}

TEST(SbsMsgTest, RecordedLinesTakeBothRoads) {
    const char* folder = std::getenv("ORVANE_TEST_DATA");
    // The data folder comes from an environment variable, or else a relative path.
    std::ifstream file(std::string(folder ? folder : "../data") + "/race-sfbay-2022-04-10-first500.sbs");
    std::stringstream text;
    text << file.rdbuf();
    const std::string stream = text.str();
    std::vector<std::string> lines;
    std::istringstream in(stream);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 500u);

    boost::asio::io_context io;
    MessageCollector sink;
    Decoder decoder(io, sink, "inServer(30003)", false, "");
    decoder.start();
    // Chunks of 97 bytes split lines across calls, so the decoder must join a line's pieces before
    // reading it.
    for (size_t offset = 0; offset < stream.size(); offset += 97) {
        decoder.decode(textBytes(stream) + offset, int32_t(std::min<size_t>(97, stream.size() - offset)));
    }
    decoder.stop();

    // Each line: its text first, then its frames, decoded by a decoder of its own.
    size_t next = 0;
    std::map<std::string, int> linesWithFrames;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        ASSERT_LT(next, sink.messages.size());
        const auto& raw = *sink.messages[next++];
        ASSERT_EQ(raw.format, FormatCode::Msg);
        // Each line arrives first as its own text, then as any frames made from it.
        EXPECT_EQ(std::string(raw.frame.begin(), raw.frame.end()), line);
        std::vector<std::string_view> fields;
        splitCsv(line, fields);
        auto field = [&](int number) { return std::string(fields[size_t(number - 1)]); };
        const uint32_t address = uint32_t(std::stoul(field(kHexIdent), nullptr, 16));

        FrameDecoding decoding;
        std::vector<ModesData> decoded;
        std::vector<uint8_t> first;
        for (; next < sink.messages.size() && sink.messages[next]->format == FormatCode::Bin; ++next) {
            const auto& frame = sink.messages[next]->frame;
            if (first.empty()) first.assign(frame.begin(), frame.end());
            decoded.push_back(decoding.decode(std::vector<uint8_t>(frame.begin(), frame.end())));
            ASSERT_TRUE(decoding.decoded);
            EXPECT_EQ(decoded.back().address, address);
        }
        // Lines that give no frame still have their text checked, but are not counted.
        if (decoded.empty()) {
            continue;
        }
        const std::string type = field(kTransmission);
        ++linesWithFrames[type];
        const ModesData& d = decoded.front();
        if (type == "1") {
            const std::string callsign = field(kCallsign);
            // Callsigns are compared after trimming trailing blanks, which the decoder drops.
            EXPECT_EQ(d.callsign, callsign.substr(0, callsign.find_last_not_of(' ') + 1));
        } else if (type == "3" && !field(kLatitude).empty()) {
            const ModesData third = decoding.decode(first);
            ASSERT_TRUE(third.has(FieldLat));
            EXPECT_NEAR(third.lat, std::stod(field(kLatitude)), 6.0 / 131072);
            // This longitude bound holds wherever a latitude has at least 41 zones, so NL - 1 is
            // 40 or more.
            EXPECT_NEAR(third.lon, std::stod(field(kLongitude)), 360.0 / 40 / 131072);
            EXPECT_EQ(d.altitude, std::stoi(field(kAltitude)));
        } else if (type == "4") {
            EXPECT_NEAR(d.gs, std::stod(field(kGroundSpeed)), 1.0);
            // Below 50 knots the track is not compared, since small whole-knot components give a
            // coarse angle.
            if (std::stod(field(kGroundSpeed)) > 50) {
                EXPECT_NEAR(d.tt, std::stod(field(kTrack)), 1.0);
            }
            // The tolerance of 32 is half the 64 ft/min step of the vertical rate.
            EXPECT_NEAR(d.vr, std::stod(field(kVerticalRate)), 32);
        } else if (type == "5") {
            EXPECT_EQ(d.altitude, std::stoi(field(kAltitude)));
        } else if (type == "6") {
            EXPECT_EQ(d.squawk, std::stoi(field(kSquawk), nullptr, 16));
        }
    }
    // Every message must belong to a line, with no frames left over at the end.
    EXPECT_EQ(next, sink.messages.size());
    // The recording's type-7 lines have no on-ground flag, so they give no frame.
    const std::map<std::string, int> expected = {{"1", 7}, {"3", 92}, {"4", 96}, {"5", 30}, {"6", 2}, {"8", 107}};
    EXPECT_EQ(linesWithFrames, expected);
}

/*
 * Tests ModesMessage: parsing receiver input in several formats, the four encoders, conversion to
 * Message, and reuse of a shared slot. Most tests are tables. Each row builds input from hex or
 * text, runs parse or an encoder on a fresh ModesMessage, and compares frame, timestamp and signal
 * as hex strings using the toHex and hexBytes helpers. The parse table first puts a stale frame
 * and a set synthesised flag on the message, so it can check that parse resets them. The encode
 * helper puts a sentinel byte in the output first, so it can check that encoders append. A
 * round-trip test feeds encoder output back into parse.
 */
#include "codec/Hex.h"
#include "codec/Message.h"
#include "codec/ModesMessage.h"
#include "codec/ReceiverLocation.h"

#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// A 28-digit (14-byte) frame shared by the parse and encode tables, so long-frame rows can all
// compare against the same bytes.
const char* const kDf17 = "8D4840D6202CC371C32CE0576098";

// One row of the parse table. frame and timestamp are left null on rejected rows because the loop
// reads them only when accepted is true.
struct ParseCase {
    const char* name;
    FormatCode format;
    std::string input;  // text, or hex when `hexInput`
    bool hexInput;
    bool accepted;
    const char* frame;      // hex, when accepted
    const char* timestamp;  // hex, when accepted
    // Expected signal byte after parsing. Only the Beast rows carry a non-zero value; every other
    // format is expected to leave it at 0.
    uint8_t signal;
};

}  // namespace

// Each row is checked the same way whether or not it is accepted: format is stored, synthesised is
// cleared and receiveTime is refreshed. Rejected rows must also leave length() at 0.
TEST(ModesMessageTest, ParseFollowsTheLengthRulesOfEveryFormat) {
    const std::string df17 = kDf17;
    // Six zero bytes, the timestamp expected from formats that carry no clock (AVR, Msg, Bin) and
    // from rows whose clock bytes are zero.
    const char* const zero = "00 00 00 00 00 00";
    const ParseCase cases[] = {
        // AVR: '*' or ':', 2, 7 or 14 bytes counted up to the first ';'
        {"avr long", FormatCode::Avr, "*" + df17 + ";", false, true, kDf17, zero, 0},
        {"avr colon", FormatCode::Avr, ":" + df17 + ";", false, true, kDf17, zero, 0},
        {"avr lower case", FormatCode::Avr, "*8d4840d6202cc371c32ce0576098;", false, true, kDf17, zero, 0},
        {"avr short", FormatCode::Avr, "*5D4840D6F8740F;", false, true, "5D4840D6F8740F", zero, 0},
        {"avr mode ac", FormatCode::Avr, "*0A12;", false, true, "0A12", zero, 0},
        {"avr receiver fields after the frame", FormatCode::Avr, "*8D4070E50053C0000000004F7C40;2464757C;0A;2FC2;",
         false, true, "8D4070E50053C0000000004F7C40", zero, 0},
        {"avr 30 characters without ';'", FormatCode::Avr, "*" + df17 + "0", false, true, kDf17, zero, 0},
        {"avr 29 characters without ';'", FormatCode::Avr, "*" + df17, false, false, nullptr, nullptr, 0},
        {"avr 8 digits", FormatCode::Avr, "*8D4840D6;", false, false, nullptr, nullptr, 0},
        {"avr ';' before index 4", FormatCode::Avr, "*0A;" + df17, false, false, nullptr, nullptr, 0},
        {"avr 5 characters", FormatCode::Avr, "*0A1;", false, false, nullptr, nullptr, 0},
        {"avr wrong marker", FormatCode::Avr, "@" + df17 + ";", false, false, nullptr, nullptr, 0},
        {"avr digit that is not hex", FormatCode::Avr, "*5D4840D6ZZZZZZ;", false, false, nullptr, nullptr, 0},
        {"avr blank among the digits", FormatCode::Avr, "*0A 2;", false, false, nullptr, nullptr, 0},
        // AVR with timestamp: '@', 12 clock digits, the frame
        {"avrmlat long", FormatCode::AvrMlat, "@0123456789AB" + df17 + ";", false, true, kDf17, "0123456789AB", 0},
        {"avrmlat short", FormatCode::AvrMlat, "@00000000001A5D4840D6F8740F;", false, true, "5D4840D6F8740F",
         "00000000001A", 0},
        {"avrmlat mode ac", FormatCode::AvrMlat, "@FFFFFFFFFFFF0A12;", false, true, "0A12", "FFFFFFFFFFFF", 0},
        {"avrmlat 17 characters", FormatCode::AvrMlat, "@0123456789AB0A1;", false, false, nullptr, nullptr, 0},
        {"avrmlat ';' before index 17", FormatCode::AvrMlat, "@0123456789AB0A1;2345", false, false, nullptr, nullptr,
         0},
        {"avrmlat wrong marker", FormatCode::AvrMlat, "*0123456789AB0A12;", false, false, nullptr, nullptr, 0},
        {"avrmlat clock digit that is not hex", FormatCode::AvrMlat, "@0123456789AG0A12;", false, false, nullptr,
         nullptr, 0},
        // Beast: unescaped, start byte, type, clock, signal, frame
        {"beast long", FormatCode::Beast, "1A 33 01 02 03 04 05 06 C8 " + df17, true, true, kDf17, "010203040506",
         0xC8},
        {"beast short", FormatCode::Beast, "1A 32 00 00 00 00 00 1A 1A 02 E1 95 30 1A D7 B8", true, true,
         "02E195301AD7B8", "00000000001A", 0x1A},
        {"beast mode ac", FormatCode::Beast, "1A 31 00 00 00 00 00 00 00 00 00", true, true, "0000", zero, 0},
        {"beast long type, short length", FormatCode::Beast, "1A 33 00 00 00 00 00 00 00 02 E1 95 30 1A D7 B8", true,
         false, nullptr, nullptr, 0},
        {"beast no start byte", FormatCode::Beast, "1B 31 00 00 00 00 00 00 00 00 00", true, false, nullptr, nullptr,
         0},
        {"beast unknown type", FormatCode::Beast, "1A 34 00 00 00 00 00 00 00 00 00", true, false, nullptr, nullptr, 0},
        {"beast 10 bytes", FormatCode::Beast, "1A 31 00 00 00 00 00 00 00 00", true, false, nullptr, nullptr, 0},
        // SBS binary body: type, 0, clock (low 24 bits, least significant first), frame with residual
        {"sbs type 1 restores the parity", FormatCode::Sbs10001,
         "01 00 56 34 12 8D 48 40 D6 20 2C C3 71 C3 2C E0 00 00 00", true, true, kDf17, "000000123456", 0},
        {"sbs type 5", FormatCode::Sbs10001, "05 00 69 00 00 A8 00 07 2D 20 50 86 73 E1 98 20 4B AB 45", true, true,
         "A800072D20508673E19820FBE64A", "000000000069", 0},
        {"sbs type 7", FormatCode::Sbs10001, "07 00 03 02 01 5D 48 40 D6 00 00 00", true, true, "5D4840D6F8740F",
         "000000010203", 0},
        {"sbs type 9", FormatCode::Sbs10001, "09 00 00 00 00 10 12", true, true, "1012", zero, 0},
        {"sbs type 7 with 11 bytes", FormatCode::Sbs10001, "07 00 03 02 01 5D 48 40 D6 00 00", true, false, nullptr,
         nullptr, 0},
        {"sbs type 1 with 12 bytes", FormatCode::Sbs10001, "01 00 03 02 01 5D 48 40 D6 00 00 00", true, false, nullptr,
         nullptr, 0},
        {"sbs other type", FormatCode::Sbs10001, "02 00 00 00 00 10 12", true, false, nullptr, nullptr, 0},
        {"sbs empty", FormatCode::Sbs10001, "", true, false, nullptr, nullptr, 0},
        // SBS text lines and synthesised frames are kept as they are
        {"msg line", FormatCode::Msg, "MSG,3,1,1,4CA2D6,1,,,,,,,37000,,,51.0,-1.2,,,0,0,0,0", false, true,
         "4D53472C332C312C312C3443413244362C312C2C2C2C2C2C2C33373030302C2C2C35312E302C2D312E322C2C2C302C302C302C30",
         zero, 0},
        {"msg empty", FormatCode::Msg, "", false, true, "", zero, 0},
        {"bin", FormatCode::Bin, "5D 48 40 D6 F8 74 0F", true, true, "5D4840D6F8740F", zero, 0},
        {"bin empty", FormatCode::Bin, "", true, false, nullptr, nullptr, 0},
        // formats nothing arrives in
        {"sbs30006", FormatCode::Sbs30006, "09 00 00 00 00 10 12", true, false, nullptr, nullptr, 0},
        {"fatsv", FormatCode::Fatsv, "*0A12;", false, false, nullptr, nullptr, 0},
        {"code 9", FormatCode(9), "*0A12;", false, false, nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Hex rows go through hexBytes and text rows are copied byte for byte. The empty rows
        // therefore pass a length of 0, which Msg accepts while Bin and Sbs10001 reject.
        const std::vector<uint8_t> input =
            c.hexInput ? hexBytes(c.input) : std::vector<uint8_t>(c.input.begin(), c.input.end());
        ModesMessage message;
        // Three 0xEE bytes. A rejected parse must drop them (length 0 at the end), and an accepted
        // one must replace them rather than append to them.
        message.frame.assign(3, 0xEE);  // a frame already held is dropped
        // Set so that the check below proves parse clears synthesised on both the accepting and
        // the rejecting path.
        message.synthesised = true;
        // Read before the call and compared with >=, so a second ticking over during parse cannot
        // fail the check.
        const int64_t before = std::time(nullptr);
        EXPECT_EQ(message.parse(c.format, input.data(), uint32_t(input.size())), c.accepted);
        // The format is recorded even when parsing fails, including for Sbs30006, Fatsv and the
        // out-of-range code 9.
        EXPECT_EQ(message.format, c.format);
        EXPECT_FALSE(message.synthesised);
        EXPECT_GE(message.receiveTime, int32_t(before));
        if (c.accepted) {
            EXPECT_EQ(toHex(message.frame), toHex(hexBytes(c.frame)));
            // length() must agree with the stored frame after every accepted parse, including the
            // empty Msg line.
            EXPECT_EQ(message.length(), message.frame.size());
            EXPECT_EQ(toHex(message.timestamp), toHex(hexBytes(c.timestamp)));
            EXPECT_EQ(message.signal, c.signal);
        } else {
            EXPECT_EQ(message.length(), 0u);
        }
    }
}

// Unlike every format in the table, None rejects without storing itself or refreshing receiveTime.
// Bin and the time from the first parse survive, and only the frame is emptied.
TEST(ModesMessageTest, ParseOfFormatNoneChangesNothingButTheFrame) {
    ModesMessage message;
    const auto input = hexBytes("0A 12");
    ASSERT_TRUE(message.parse(FormatCode::Bin, input.data(), 2));
    const int32_t receiveTime = message.receiveTime;
    // The same two bytes that Bin accepted are refused here, so the failure comes from the format
    // alone.
    EXPECT_FALSE(message.parse(FormatCode::None, input.data(), 2));
    EXPECT_EQ(message.format, FormatCode::Bin);
    EXPECT_EQ(message.receiveTime, receiveTime);
    EXPECT_EQ(message.length(), 0u);
}

// hexToBytes accepts both upper and lower case digits. On a character that is not hex it returns
// false but still fills every byte.
TEST(ModesMessageTest, HexToBytesReadsBothCasesAndReportsOtherCharacters) {
    uint8_t bytes[3];
    EXPECT_TRUE(hexToBytes("aBcD09", bytes, 3));
    // toHex prints upper-case byte pairs separated by spaces, which is the form every comparison
    // in these tests uses.
    EXPECT_EQ(toHex(bytes), "AB CD 09");
    EXPECT_FALSE(hexToBytes("0G1z", bytes, 2));
    EXPECT_EQ(bytes[0], 0x00);  // 'G' as a zero nibble
    // 'z' likewise counts as a zero low nibble, so "1z" becomes 0x10.
    EXPECT_EQ(bytes[1], 0x10);
}

namespace {

// Selects which of the four ModesMessage encoders encode() calls.
enum class Encoder { Beast, Avr, AvrMlat, SbsBinary };

// One row of the encode table. format is set on the message before encoding because some encoders
// refuse Msg or None input regardless of the frame.
struct EncodeCase {
    const char* name;
    Encoder encoder;
    FormatCode format;
    const char* timestamp;
    uint8_t signal;
    const char* frame;
    const char* expected;  // hex, or nullptr when nothing is written
};

// Runs one encoder into a buffer that already holds 0xAA and reports its return value through
// wrote. It checks that the sentinel survived and returns only the bytes after it. If an encoder
// emptied the buffer, out.at(0) would throw instead of comparing.
std::vector<uint8_t> encode(const ModesMessage& message, Encoder encoder, bool& wrote) {
    std::vector<uint8_t> out = {0xAA};  // something already in the buffer stays
    switch (encoder) {
    case Encoder::Beast:
        wrote = message.toBeast(out);
        break;
    case Encoder::Avr:
        wrote = message.toAvr(out);
        break;
    case Encoder::AvrMlat:
        wrote = message.toAvrMlat(out);
        break;
    case Encoder::SbsBinary:
        wrote = message.toSbsBinary(out);
        break;
    }
    EXPECT_EQ(out.at(0), 0xAA);
    return std::vector<uint8_t>(out.begin() + 1, out.end());
}

// Turns a text line into the hex of its characters so expected AVR output, including its trailing
// "\r\n", compares with toHex of the encoder's bytes.
std::string ascii(const char* text) {
    return toHex(std::string(text));
}

}  // namespace

// Beast, SBS binary and AVR with timestamp refuse a 5-byte frame, but plain AVR writes any length,
// even an empty one. All four refuse Msg text.
TEST(ModesMessageTest, EncodersWriteExactBytes) {
    const char* const zero = "00 00 00 00 00 00";
    // An AVR line is '*', upper-case frame digits, ';' and CRLF. The timestamped form puts '@' and
    // 12 clock digits in front of the frame.
    const std::string avrLong = ascii("*8D4840D6202CC371C32CE0576098;\r\n");
    const std::string avrMlat = ascii("@0123456789AB5D4840D6F8740F;\r\n");
    const std::string avrMlatAc = ascii("@00000000001A0A12;\r\n");
    const std::string avrFive = ascii("*0102030405;\r\n");
    const std::string avrEmpty = ascii("*;\r\n");
    // Beast output starts 1A then a type byte that follows frame length: 31 for 2 bytes, 32 for 7,
    // 33 for 14. Six clock bytes and a signal byte come next. In the first row, clock 00 1A 02 03
    // 04 05 and signal 1A come out as 00 1A 1A 02 03 04 05 1A 1A. SBS output is framed by 10 02
    // and 10 03 and ends with two check bytes. In the first SBS row, the clock's low three bytes
    // 10 00 46 are written least significant first as 46 00 10 10.
    const EncodeCase cases[] = {
        // Beast: every 0x1A after the type byte doubled
        {"beast escapes clock and signal", Encoder::Beast, FormatCode::Avr, "00 1A 02 03 04 05", 0x1A, kDf17,
         "1A 33 00 1A 1A 02 03 04 05 1A 1A 8D 48 40 D6 20 2C C3 71 C3 2C E0 57 60 98"},
        {"beast escapes data", Encoder::Beast, FormatCode::Beast, zero, 0x1A, "02 E1 95 30 1A D7 B8",
         "1A 32 00 00 00 00 00 00 1A 1A 02 E1 95 30 1A 1A D7 B8"},
        {"beast mode ac", Encoder::Beast, FormatCode::Sbs10001, zero, 0x22, "0A 12",
         "1A 31 00 00 00 00 00 00 22 0A 12"},
        {"beast synthesised frame", Encoder::Beast, FormatCode::Bin, zero, 0, "5D 48 40 D6 F8 74 0F",
         "1A 32 00 00 00 00 00 00 00 5D 48 40 D6 F8 74 0F"},
        {"beast 5 bytes", Encoder::Beast, FormatCode::Bin, zero, 0, "01 02 03 04 05", nullptr},
        {"beast sbs text", Encoder::Beast, FormatCode::Msg, zero, 0, "0A 12", nullptr},
        {"beast format none", Encoder::Beast, FormatCode::None, zero, 0, "0A 12", nullptr},
        // AVR
        {"avr long", Encoder::Avr, FormatCode::Beast, "01 02 03 04 05 06", 7, kDf17, avrLong.c_str()},
        {"avr 5 bytes", Encoder::Avr, FormatCode::Bin, zero, 0, "01 02 03 04 05", avrFive.c_str()},
        {"avr no bytes", Encoder::Avr, FormatCode::Bin, zero, 0, "", avrEmpty.c_str()},
        {"avr sbs text", Encoder::Avr, FormatCode::Msg, zero, 0, "0A 12", nullptr},
        // AVR with timestamp
        {"avrmlat short", Encoder::AvrMlat, FormatCode::AvrMlat, "01 23 45 67 89 AB", 0, "5D 48 40 D6 F8 74 0F",
         avrMlat.c_str()},
        {"avrmlat mode ac", Encoder::AvrMlat, FormatCode::Beast, "00 00 00 00 00 1A", 0x1A, "0A 12", avrMlatAc.c_str()},
        {"avrmlat sbs text", Encoder::AvrMlat, FormatCode::Msg, zero, 0, "0A 12", nullptr},
        // SBS binary: residual in place of the parity, DLE doubled in body and check
        {"sbs DF17 type 1, DLE in clock and check", Encoder::SbsBinary, FormatCode::Beast, "FF FF FF 10 00 46", 0,
         kDf17, "10 02 01 00 46 00 10 10 8D 48 40 D6 20 2C C3 71 C3 2C E0 00 00 00 10 03 F6 10 10"},
        {"sbs DF20 type 5, DLE in data and check", Encoder::SbsBinary, FormatCode::Avr, "00 00 00 00 00 69", 0,
         "A8 00 07 2D 20 50 86 73 E1 98 20 FB E6 4A",
         "10 02 05 00 69 00 00 A8 00 07 2D 20 50 86 73 E1 98 20 4B AB 45 10 03 10 10 D4"},
        {"sbs DF11 type 7", Encoder::SbsBinary, FormatCode::Avr, "00 00 00 01 02 03", 0, "5D 48 40 D6 F8 74 0F",
         "10 02 07 00 03 02 01 5D 48 40 D6 00 00 00 10 03 C1 0D"},
        {"sbs DF0 type 7 with its address", Encoder::SbsBinary, FormatCode::Avr, zero, 0, "02 E1 95 30 1A D7 B8",
         "10 02 07 00 00 00 00 02 E1 95 30 4B AB 45 10 03 BB BD"},
        {"sbs mode ac type 9", Encoder::SbsBinary, FormatCode::Avr, zero, 0, "10 12",
         "10 02 09 00 00 00 00 10 10 12 10 03 1A CC"},
        {"sbs 5 bytes", Encoder::SbsBinary, FormatCode::Bin, zero, 0, "01 02 03 04 05", nullptr},
        {"sbs sbs text", Encoder::SbsBinary, FormatCode::Msg, zero, 0, "0A 12", nullptr},
    };
    // A fresh message per row keeps fields set by one row from leaking into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModesMessage message;
        message.format = c.format;
        const auto timestamp = hexBytes(c.timestamp);
        // Copies six bytes into the message's fixed timestamp storage. Every row's timestamp
        // string has exactly six bytes.
        std::copy(timestamp.begin(), timestamp.end(), message.timestamp.begin());
        message.signal = c.signal;
        const auto frame = hexBytes(c.frame);
        message.frame.assign(frame.begin(), frame.end());
        bool wrote = false;
        const auto bytes = encode(message, c.encoder, wrote);
        // An encoder must return true exactly when the row expects output, and false rows must add
        // nothing after the sentinel.
        EXPECT_EQ(wrote, c.expected != nullptr);
        EXPECT_EQ(toHex(bytes), c.expected ? toHex(hexBytes(c.expected)) : "");
    }
}

TEST(ModesMessageTest, EncodedFramesParseBackToTheSameFrame) {
    // Beast, AVR and timestamped AVR carry the whole frame; SBS binary the low
    // 24 bits of the clock.
    ModesMessage original;
    // The clock bytes here include 0x10 and 0x1A and the signal is 0x1A, so the encoders see
    // values that Beast and SBS framing would double.
    const auto input = hexBytes("1A 33 10 1A 02 03 10 05 1A " + std::string(kDf17));
    ASSERT_TRUE(original.parse(FormatCode::Beast, input.data(), uint32_t(input.size())));

    std::vector<uint8_t> avr;
    ASSERT_TRUE(original.toAvr(avr));
    ModesMessage fromAvr;
    // size() - 2 drops the "\r\n" that toAvr appends, so parse sees a line ending in ';'.
    EXPECT_TRUE(fromAvr.parse(FormatCode::Avr, avr.data(), uint32_t(avr.size() - 2)));
    EXPECT_EQ(toHex(fromAvr.frame), toHex(original.frame));

    std::vector<uint8_t> mlat;
    ASSERT_TRUE(original.toAvrMlat(mlat));
    ModesMessage fromMlat;
    EXPECT_TRUE(fromMlat.parse(FormatCode::AvrMlat, mlat.data(), uint32_t(mlat.size() - 2)));
    EXPECT_EQ(toHex(fromMlat.frame), toHex(original.frame));
    // Only timestamped AVR carries the full six-byte clock back, so this is the one round trip
    // whose timestamp is compared.
    EXPECT_EQ(toHex(fromMlat.timestamp), toHex(original.timestamp));
}

// Covers Msg text, a Beast frame, and an empty Bin message, checking the fields that toMessage
// carries into the Message it returns.
TEST(ModesMessageTest, ToMessageCopiesEverythingTheDecoderReads) {
    ReceiverLocation location;
    ModesMessage line;
    const std::string text = "MSG,8,,,4CA2D6,,,,,,,,,,,,,,,,,0";
    ASSERT_TRUE(line.parse(FormatCode::Msg, textBytes(text), uint32_t(text.size())));
    // Source, id and mlat are set after parsing so the test shows toMessage copies them as they
    // stand on the message.
    line.source = &location;
    line.hasId = true;
    line.id = "north";
    line.mlat = true;
    auto message = line.toMessage();
    // A Msg line comes through as sbsText with the text bytes as the frame, and its length equals
    // the text length.
    EXPECT_TRUE(message->sbsText);
    EXPECT_EQ(std::string(message->frame.begin(), message->frame.end()), text);
    EXPECT_EQ(message->length(), text.size());
    EXPECT_EQ(message->source, &location);
    EXPECT_TRUE(message->hasId);
    EXPECT_EQ(message->id, "north");
    EXPECT_TRUE(message->mlat);
    EXPECT_EQ(message->receiveTime, line.receiveTime);

    ModesMessage frame;
    const auto beast = hexBytes("1A 32 01 02 03 04 05 06 33 5D 48 40 D6 F8 74 0F");
    ASSERT_TRUE(frame.parse(FormatCode::Beast, beast.data(), uint32_t(beast.size())));
    // Set after parse because parse clears synthesised, as the first test shows.
    frame.synthesised = true;
    message = frame.toMessage();
    EXPECT_FALSE(message->sbsText);
    EXPECT_TRUE(message->synthesised);
    EXPECT_EQ(message->signal, 0x33);
    EXPECT_EQ(toHex(message->timestamp), "01 02 03 04 05 06");
    EXPECT_EQ(toHex(message->frame), "5D 48 40 D6 F8 74 0F");
    EXPECT_FALSE(message->hasId);

    ModesMessage bin;
    // A Bin message with no frame is not sbsText, and a default message converts to an empty one.
    bin.format = FormatCode::Bin;
    EXPECT_FALSE(bin.toMessage()->sbsText);
    EXPECT_EQ(ModesMessage().toMessage()->length(), 0u);
}

// A default message has format None, no frame, no source and a receiveTime of 0. formatName maps
// code 3 to "sbs30006" and answers "unknown" for 9, 255 and the largest 32-bit value.
TEST(ModesMessageTest, FreshMessageAndFormatNames) {
    const ModesMessage message;
    EXPECT_EQ(message.format, FormatCode::None);
    EXPECT_EQ(message.length(), 0u);
    EXPECT_EQ(message.source, nullptr);
    EXPECT_EQ(message.receiveTime, 0);
    EXPECT_STREQ(formatName(FormatCode(3)), "sbs30006");
    EXPECT_STREQ(formatName(FormatCode(9)), "unknown");
    EXPECT_STREQ(formatName(FormatCode(255)), "unknown");
    EXPECT_STREQ(formatName(FormatCode(uint32_t(-1))), "unknown");
}

// If the slot is the only owner, reuse returns the same object reset to defaults. Once another
// shared_ptr holds it, reuse puts a new object in the slot and leaves the held one as it was.
TEST(ModesMessageTest, ReuseClearsAMessageNobodyHoldsAndLeavesAHeldOneAlone) {
    boost::shared_ptr<ModesMessage> slot;
    ModesMessage& first = ModesMessage::reuse(slot);
    // The array has 17 bytes including the terminating zero, so 16 is passed to leave that byte
    // out.
    const uint8_t line[] = "*5D4840D6F8740F;";
    // The fourth argument becomes receiveTime, as the final checks on held confirm.
    ASSERT_TRUE(first.parse(FormatCode::Avr, line, 16, 1700000000));
    first.mlat = true;
    first.hasId = true;
    first.id = "north";
    // Saved so the next reuse can be shown to return the very same object rather than a new one.
    const ModesMessage* const address = slot.get();

    ModesMessage& again = ModesMessage::reuse(slot);
    EXPECT_EQ(&again, address);
    EXPECT_EQ(again.format, FormatCode::None);
    EXPECT_TRUE(again.frame.empty());
    EXPECT_FALSE(again.mlat || again.hasId);
    EXPECT_EQ(again.id, "");
    EXPECT_EQ(again.receiveTime, 0);

    ASSERT_TRUE(again.parse(FormatCode::Avr, line, 16, 1700000001));
    // Copying the shared_ptr means the slot is no longer the sole owner, which is what makes reuse
    // allocate.
    const auto held = slot;  // the hub keeps it
    ModesMessage& fresh = ModesMessage::reuse(slot);
    // The held message keeps its frame and receiveTime, so reuse did not reset it.
    EXPECT_NE(&fresh, held.get());
    EXPECT_EQ(held->receiveTime, 1700000001);
    EXPECT_EQ(toHex(held->frame), "5D 48 40 D6 F8 74 0F");
}

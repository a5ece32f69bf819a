/*
 * Tests ModesDecoder on Mode S frames of every downlink format. Frames are either recorded hex
 * strings or are built here with FrameBuilder and with helpers that encode altitude, identity and
 * Comm-B register fields. The fixture sends each frame through decoder.decode() with a receive
 * time and the shared ReceiverLocation. It gives the call a fresh ModesData, so dump() and has()
 * describe only the last frame. The decoder object stays the same for all the frames of one test,
 * which the CPR position tests rely on: a position appears only after earlier frames. Each test
 * checks whether decode() accepts the frame and which fields it fills in.
 */
#include "codec/Gillham.h"
#include "codec/Message.h"
#include "codec/ModesData.h"
#include "codec/ModesDecoder.h"
#include "codec/ReceiverLocation.h"

#include "CodecTestSupport.h"
#include "FrameBuilder.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The address used for every built frame; dumps show it as ICAO: 4CA123.
constexpr uint32_t kAddress = 0x4CA123;
constexpr int32_t kTime = 1700000000;

// The 11-bit Gillham code D2 D4 A1 A2 A4 B1 B2 B4 C1 C2 C4 of an altitude (a
// multiple of 100 ft from -1200 ft), as an encoding altimeter gives it: the
// 500-ft steps in reflected binary, the 100-ft steps 1-5 as 001 011 010 110 100,
// counted backwards in odd 500-ft steps.
uint32_t gillhamCode(int32_t feet) {
    // Integer division truncates toward zero, but feet is at least -1200, so v is never negative.
    // For 3500 ft, v = 35 + 12 = 47.
    const int32_t v = feet / 100 + 12;  // 0 at -1200 ft
    // n counts 500-ft steps and c the 100-ft step within one. For 3500 ft, n = 9 and c = 47 % 5 +
    // 1 = 3.
    const uint32_t n = uint32_t(v / 5);
    uint32_t c = uint32_t(v % 5 + 1);
    // In odd 500-ft steps the 100-ft count runs backwards, so c becomes 6 - c. For n = 9, c = 3
    // stays 3.
    if (n & 1) c = 6 - c;
    // Index 0 is never used, because c ranges over 1 to 5.
    static const uint32_t kHundreds[] = {0, 1, 3, 2, 6, 4};
    // n ^ (n >> 1) is the Gray code of n. For 3500 ft: 9 ^ 4 = 13, and 13 << 3 | kHundreds[3] =
    // 104 | 2 = 106. At -1200 ft the code is 1, and at 0 ft it is 3 << 3 | 2 = 26.
    return (n ^ (n >> 1)) << 3 | kHundreds[c];
}

// Bit 0 is the lowest bit of value.
uint32_t bitOf(uint32_t value, int bit) {
    return (value >> bit) & 1u;
}

// A Gillham code spread over the 13-bit field C1 A1 C2 A2 C4 A4 M B1 Q B2 D2 B4 D4
// (M and Q clear).
uint32_t ac13FromGillham(uint32_t code) {
    // code bits 10..0: D2 D4 A1 A2 A4 B1 B2 B4 C1 C2 C4
    return bitOf(code, 2) << 12 | bitOf(code, 8) << 11 | bitOf(code, 1) << 10 | bitOf(code, 7) << 9 |
           bitOf(code, 0) << 8 | bitOf(code, 6) << 7 | bitOf(code, 5) << 5 | bitOf(code, 4) << 3 |
           bitOf(code, 10) << 2 | bitOf(code, 3) << 1 | bitOf(code, 9);
}

// The same without the M bit, as squitters carry it: C1 A1 C2 A2 C4 A4 B1 Q B2 D2 B4 D4.
uint32_t ac12FromGillham(uint32_t code) {
    // Drops field bit 6, the M position: bits 12..7 move down to 11..6 and bits 5..0 stay where
    // they are, so the 13-bit field becomes 12 bits.
    const uint32_t field = ac13FromGillham(code);
    return (field >> 1 & 0xFC0) | (field & 0x3F);
}

// A squawk 0xABCD as the 13-bit identity field C1 A1 C2 A2 C4 A4 X B1 D1 B2 D2 B4 D4.
uint32_t identityField(uint32_t squawk) {
    // Each hex digit of the squawk holds one octal digit, 0 to 7, so only its low three bits are
    // read. Bit 6 of the result, the X position, stays clear.
    const uint32_t a = squawk >> 12 & 7, b = squawk >> 8 & 7, c = squawk >> 4 & 7, d = squawk & 7;
    return bitOf(c, 0) << 12 | bitOf(a, 0) << 11 | bitOf(c, 1) << 10 | bitOf(a, 1) << 9 | bitOf(c, 2) << 8 |
           bitOf(a, 2) << 7 | bitOf(b, 0) << 5 | bitOf(d, 0) << 4 | bitOf(b, 1) << 3 | bitOf(d, 1) << 2 |
           bitOf(b, 2) << 1 | bitOf(d, 2);
}

// An extended squitter of kAddress with its type code.
FrameBuilder squitter(uint32_t typeCode, uint32_t df = 17) {
    // Bits 6-8 carry the capability (or control field) 5, bits 9-32 carry the address, and ME bits
    // 1-5 carry the type code. A caller can overwrite any of these later with set() or me().
    FrameBuilder frame(df, 14);
    frame.set(6, 8, 5).set(9, 32, kAddress).me(1, 5, typeCode);
    return frame;
}

// A Comm-B altitude reply of kAddress carrying the 56-bit MB field.
std::vector<uint8_t> commB(uint64_t mb) {
    // The address is XOR'ed into the parity, so the decoder has to recover kAddress from the
    // parity alone: the frame carries no address field.
    FrameBuilder frame(20, 14);
    frame.me(1, 56, mb);
    return frame.frame(kAddress);
}

// MB fields built from (first bit, last bit, value) runs.
struct Run {
    int first;
    int last;
    uint64_t value;
};
// MB bit 1 is the top bit of the 56-bit value, so a run ending at bit last is shifted left by 56 -
// last. For example, {5, 5, 1} sets bit 51.
uint64_t mbField(std::initializer_list<Run> runs) {
    uint64_t mb = 0;
    for (const auto& run : runs) {
        // The value is masked to its run's width, so a value too big for its run cannot spill into
        // other runs.
        const uint64_t mask = (uint64_t(1) << (run.last - run.first + 1)) - 1;
        mb |= (run.value & mask) << (56 - run.last);
    }
    return mb;
}

class ModesDecoderTest : public ::testing::Test {
protected:
    // A new ModesData for each call means fields from an earlier frame never linger. The decoder
    // and the location persist, though, so state from one frame to the next within a test is kept.
    bool decode(const std::vector<uint8_t>& frame, int32_t time = kTime) {
        auto message = boost::make_shared<Message>();
        message->frame.assign(frame.begin(), frame.end());
        message->receiveTime = time;
        // The message points at the fixture's location, which is where the decoder sends the
        // positions it works out; AirbornePositionsFromTheThirdFrameOn counts them there.
        message->source = &location;
        data = boost::make_shared<ModesData>();
        return decoder.decode(message, data);
    }
    // A built frame is given plain parity with no overlay, which is the form extended squitters
    // use.
    bool decode(const FrameBuilder& frame, int32_t time = kTime) { return decode(frame.frame(), time); }
    std::string dump() const {
        std::string out;
        data->dump(out);
        return out;
    }
    // The dump of a Comm-B reply of kAddress without the fields of every
    // altitude reply: what its MB field added.
    std::string registerFields() const {
        // Each common piece is removed once, at its first match; a piece that is not found leaves
        // the dump as it is.
        std::string out = dump();
        for (const char* common : {"DF20 ICAO: 4CA123", " FS 0 DR 0 UM 0", " MBIT 0 QBIT 0", " ACAS 0 SPI 0 GR 0",
                                   " RECEIVE TIME 1700000000"}) {
            const auto at = out.find(common);
            if (at != std::string::npos) out.erase(at, std::string(common).size());
        }
        return out;
    }

    // gtest makes a new fixture for each TEST_F, so each test starts with a decoder that has seen
    // no frames.
    ModesDecoder decoder;
    ReceiverLocation location;
    boost::shared_ptr<ModesData> data;
};

// Recorded frames (eastern Mediterranean, from the recordings in tests/data) and
// what they carry.
TEST_F(ModesDecoderTest, RecordedFramesOfEveryFormat) {
    // decoded is what decode() should return. fields is the whole dump apart from the receive
    // time, which the loop appends.
    const struct {
        const char* frame;
        bool decoded;
        const char* fields;
    } cases[] = {
        {"02E195301AD7B8", true, "DF0 ICAO: 4BAB45 ALTITUDE 33000 MBIT 0 QBIT 1 GR 0 RI 3 CC 1 SL 7"},
        {"20000C3A8FE1B9", true, "DF4 ICAO: 4690F9 FS 0 DR 0 UM 0 ALTITUDE 18850 MBIT 0 QBIT 1 ACAS 0 SPI 0 GR 0"},
        {"2A7B81EDD3F382", true, "DF5 ICAO: C38AAD FS 2 DR 15 UM 28 SQUAWK 4346 PA 0 ACAS 1 SPI 0 GR 0"},
        {"5F010090392FE3", true, "DF11 ICAO: 010090 CA 7 II 14"},
        {"5D4BAB45CFA079", true, "DF11 ICAO: 4BAB45 CA 5 GR 0"},
        {"80E1953058AB06B8003C64431012", true, "DF16 ICAO: 4BAB45 ALTITUDE 33000 MBIT 0 QBIT 1 GR 0 RI 3 SL 7"},
        {"8D4840D6202CC371C32CE0576098", true, "DF17 Type 4 ICAO: 4840D6 CALLSIGN KLM1023 CAT 4 CAT2 0 CA 5 GR 0"},
        {"8D4070E50053C0000000004F7C40", true, "DF17 Type 0 ICAO: 4070E5 CA 5 ALTITUDE 15700 QBIT 1 GR 0"},
        // An illegal Gillham code: no altitude, not 0 ft.
        {"8FDE17645FC86EEB233015012A1E", true, "DF17 Type 11 ICAO: DE1764 CA 7 NIC 8 QBIT 0 SPI 1 GR 0 TS 1 CPR 1"},
        {"8D4BAB45990812BA38044D6A8670", true,
         "DF17 Type 19 ICAO: 4BAB45 CA 5 NUCR 1 GNSS 1900 VSRC 1 VR 0 TT 177.902 GS 464.311 GR 0 IC 0 SSC 0 IFR 0"},
        {"8F4070E29063A6C08CB65A9295A3", true,
         "DF17 Type 18 ICAO: 4070E2 CA 7 NIC 0 ALTITUDE 18850 QBIT 1 GR 0 TS 0 CPR 1"},
        {"8F8FA08D34E8E52C6345815E56C7", true, "DF17 Type 6 ICAO: 8FA08D CA 7 NIC 10 TT 39 GS 54 GR 1 TS 0 CPR 1"},
        {"8D4690F9E1188E00000000AA7665", true, "DF17 Type 28 ICAO: 4690F9 CA 5 SQUAWK 5612 PA 0 GR 0 PS 0 BDS61"},
        // The selected heading is one 9-bit angle: 268, not 272.
        {"8D4070E2EA3E9866FA100858DCA2", true, "DF17 Type 29 ICAO: 4070E2 CA 5 GR 0 MCP 320 QNH 1014 THDG 268 TCAS 1"},
        {"8D4690F9F82300020049B8299A33", true, "DF17 Type 31 ICAO: 4690F9 CA 5 GR 0 HRD 0 BDS65"},
        {"8ACD8F9DD08336E58CFDBA55FCDD", false, "DF17 Type 26 ICAO: CD8F9D CA 2"},
        {"9223627C3C615A6DEA30359C309E", true, "DF18 Type 7 ICAO: 23627C CF 2 NIC 8 GS 46 GR 1 TS 1 CPR 0"},
        // Control field 3: a TIS-B management layout, not a squitter.
        {"9364EFCB836084C1D529E306B242", false, "DF18 Type 0 ICAO: 64EFCB CF 3"},
        {"92F143C8C8190FF2C1E4553CCB52", false, "DF18 Type 25 ICAO: F143C8 CF 2"},
        {"96271BFD9A78B69D0C107D5C091B", true,
         "DF18 Type 19 ICAO: 271BFD CF 6 NUCR 7 GNSS 3100 VSRC 0 VR -16576 TT 141.92 GS 1173.86 IC 0 SSC 1 IFR 1"},
        {"95C38AADF287C753856C86CC8EFF", true, "DF18 Type 30 ICAO: C38AAD CF 5 FMT30"},
        {"96BF00AA15037B893770BB2EE069", true, "DF18 Type 2 ICAO: BF00AA CALLSIGN @7 IM7B CAT 2 CAT2 5 CF 6"},
        {"9810E6E487573F1D8DDB7672FD95", true,
         "DF19 Type 16 ICAO: 10E6E4 CA 0 NIC 2 ALTITUDE 16275 QBIT 1 SPI 1 GR 0 TS 1 CPR 1"},
        {"9FA975F8A2473ECD825FD1A25BEC", false, "DF19 Type 0 ICAO: 000000 CA 7"},
        {"A000153020508673E1982065D86C", true,
         "DF20 ICAO: 4BAB45 CALLSIGN THY38Y FS 0 DR 0 UM 0 ALTITUDE 33000 MBIT 0 QBIT 1 ACAS 0 SPI 0 GR 0 BDS20"},
        {"A0001530C07E03F0A800008F5A4F", true,
         "DF20 ICAO: 4BAB45 FS 0 DR 0 UM 0 ALTITUDE 33000 MBIT 0 QBIT 1 ACAS 0 SPI 0 GR 0 MCP 330 FMS 330 QNH 1013 "
         "BDS40"},
        // The western track angle is 313 (-46.6 + 360), not 314.
        {"A0200233FFDDEF19600470133E39", true,
         "DF20 ICAO: 400159 FS 0 DR 4 UM 0 ALTITUDE 2675 MBIT 0 QBIT 1 TT 313 TAS 224 ACAS 0 SPI 0 GR 0 RA -0.351562 "
         "TR 0 BDS50"},
        // A 6,0 report that would also pass the layout tests of 5,0, with an
        // airspeed of 2008 kt.
        {"A0200233EA59BF163F57ECD3CB13", true,
         "DF20 ICAO: 400159 FS 0 DR 4 UM 0 ALTITUDE 2675 MBIT 0 QBIT 1 IAS 223 ACAS 0 SPI 0 GR 0 MACH 352 HDG 299 HAB "
         "0 BDS60"},
        {"A800188E809CA936BFFCE3F7F690", true,
         "DF21 ICAO: 4690F9 FS 0 DR 0 UM 0 SQUAWK 5612 TT 284 TAS 454 PA 0 ACAS 0 SPI 0 GR 0 RA 0.703125 TR -0.03125 "
         "BDS50"},
        // Register 1,0 is none of those decoded.
        {"A000153010030A80F50000862075", true,
         "DF20 ICAO: 4BAB45 FS 0 DR 0 UM 0 ALTITUDE 33000 MBIT 0 QBIT 1 ACAS 0 SPI 0 GR 0"},
        {"A800072DFE81C300000000792FB5", true, "DF21 ICAO: 4BAB45 FS 0 DR 0 UM 0 SQUAWK 2366 PA 0 ACAS 0 SPI 0 GR 0"},
    };
    // Even a refused frame is checked against its dump, so the fields the decoder filled before
    // refusing it are part of what is tested.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(decode(hexBytes(c.frame)), c.decoded);
        EXPECT_EQ(dump(), std::string(c.fields) + " RECEIVE TIME " + std::to_string(kTime));
    }
}

// For each of these frames, decode() returns false, no presence bit is set, and yet the DF and the
// receive time are still recorded.
TEST_F(ModesDecoderTest, FramesOfTheWrongLengthOrFormatAreNotDecoded) {
    const struct {
        const char* name;
        std::vector<uint8_t> frame;
    } cases[] = {
        {"DF20 of 7 bytes", FrameBuilder(20, 7).frame(kAddress)},
        {"DF0 of 14 bytes", FrameBuilder(0, 14).frame(kAddress)},
        {"DF4 of 14 bytes", FrameBuilder(4, 14).frame(kAddress)},
        {"DF11 of 14 bytes", FrameBuilder(11, 14).set(9, 32, kAddress).frame()},
        {"DF16 of 7 bytes", FrameBuilder(16, 7).frame(kAddress)},
        {"DF21 of 7 bytes", FrameBuilder(21, 7).frame(kAddress)},
        {"DF24", FrameBuilder(24, 14).frame(kAddress)},
        {"DF1", FrameBuilder(1, 7).frame(kAddress)},
    };
    // The DF must equal the top five bits of the first byte, even when the length or format is
    // refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode(c.frame, kTime));
        EXPECT_EQ(data->presence1, 0u);
        EXPECT_EQ(data->presence2, 0u);
        EXPECT_EQ(data->df, c.frame[0] >> 3);
        EXPECT_EQ(data->receiveTime, kTime);
    }
    // A DF17 of 7 bytes keeps only its capability.
    EXPECT_FALSE(decode(FrameBuilder(17, 7).set(6, 8, 5).frame()));
    // Unlike the cases above, this refused DF17 still has its capability and GR set, and its type
    // code prints as 0.
    EXPECT_EQ(dump(), "DF17 Type 0 ICAO: 000000 CA 5 GR 0 RECEIVE TIME 1700000000");
}

// A text line flagged sbsText is not taken as a binary frame, even though its bytes fill the
// frame.
TEST_F(ModesDecoderTest, ShortFramesAndTextLinesAreNotDecoded) {
    auto text = boost::make_shared<Message>();
    const std::string line = "MSG,3,1,1,4CA123,1,2021/01/01,00:00:00.000,2021/01/01,00:00:00.000,,37000";
    text->frame.assign(line.begin(), line.end());
    text->sbsText = true;
    text->receiveTime = kTime;
    data = boost::make_shared<ModesData>();
    EXPECT_FALSE(decoder.decode(text, data));

    // A frame of only two bytes is refused before anything is recorded: the receive time and the
    // DF both stay zero, unlike the wrong-length frames above.
    EXPECT_FALSE(decode(hexBytes("2A00"), kTime));
    EXPECT_EQ(data->receiveTime, 0);
    EXPECT_EQ(data->df, 0);
}

// Each case is a DF4 reply whose 13-bit altitude field sits at frame bits 20-32. MBIT and QBIT are
// always reported, taken from field bits 6 and 4. The altitude is reported only when feet has a
// value.
TEST_F(ModesDecoderTest, AltitudeFieldsInFeetMetresAndGillhamCode) {
    const struct {
        const char* name;
        uint32_t field;  // C1 A1 C2 A2 C4 A4 M B1 Q B2 D2 B4 D4
        std::optional<int32_t> feet;
    } cases[] = {
        // Q set: N = 1440 is 0b10110100000, spread round M and Q.
        {"25-ft steps", 0x1690, 35000},
        {"10-m steps", 0x16D0, 46262},
        {"lowest 25-ft step", 0x0010, -1000},
        {"not available", 0x0000, std::nullopt},
        {"metres, field otherwise zero", 0x0040, std::nullopt},
        {"Gillham -1200 ft", ac13FromGillham(gillhamCode(-1200)), -1200},
        {"Gillham 0 ft", ac13FromGillham(gillhamCode(0)), 0},
        {"Gillham 3500 ft", ac13FromGillham(gillhamCode(3500)), 3500},
        {"Gillham 12300 ft", ac13FromGillham(gillhamCode(12300)), 12300},
        {"Gillham 62700 ft", ac13FromGillham(gillhamCode(62700)), 62700},
        // No 100-ft pulse: C1 C2 C4 all clear.
        {"Gillham without C pulses", ac13FromGillham(gillhamCode(3500) & ~7u), std::nullopt},
        // C1 C2 C4 = 1 0 1 and 1 1 1 give no altitude either.
        {"Gillham C 101", ac13FromGillham((gillhamCode(3500) & ~7u) | 5u), std::nullopt},
        {"Gillham C 111", ac13FromGillham((gillhamCode(3500) & ~7u) | 7u), std::nullopt},
    };
    // In Q mode the altitude is N × 25 ft − 1000: 1440 × 25 − 1000 = 35000, and for 0x0010, N = 0
    // gives −1000.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(decode(FrameBuilder(4, 7).set(20, 32, c.field).frame(kAddress)));
        EXPECT_EQ(data->address, kAddress);
        ASSERT_TRUE(data->has(FieldMbit) && data->has(FieldQbit));
        EXPECT_EQ(data->mbit, int32_t(bitOf(c.field, 6)));
        EXPECT_EQ(data->qbit, int32_t(bitOf(c.field, 4)));
        ASSERT_EQ(data->has(FieldAltitude), c.feet.has_value());
        if (c.feet) {
            EXPECT_EQ(data->altitude, *c.feet);
        }
    }
}

// Every 100 ft from -1200 to 126700 must come back through both decoders. At the top, n = 255
// still fits the eight Gray bits D2 to B4.
TEST_F(ModesDecoderTest, GillhamCodesOfEveryHundredFeet) {
    for (int32_t feet = -1200; feet <= 126700; feet += 100) {
        ASSERT_EQ(gillhamToAltitude(gillhamCode(feet)), feet);
        ASSERT_EQ(decodeGillham(gillhamCode(feet)), feet);
    }
    // The two functions differ on code 0: gillhamToAltitude returns 0, while decodeGillham returns
    // nothing.
    EXPECT_EQ(gillhamToAltitude(0), 0);
    EXPECT_FALSE(decodeGillham(0));
    // C1 C2 C4 = 1 0 1 (a 7 after the Gray step) stands for the fifth 100-ft step.
    EXPECT_EQ(decodeGillham(4), -800);
}

// In this table, only 7500, 7600 and 7700 set pa; 7777 and 1200 do not.
TEST_F(ModesDecoderTest, IdentityGivesTheSquawkAndTheEmergencyFlag) {
    const struct {
        uint32_t squawk;
        bool emergency;
    } cases[] = {{0x7700, true},  {0x7600, true},  {0x7500, true}, {0x1200, false},
                 {0x7777, false}, {0x0000, false}, {0x2366, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.squawk);
        // The identity field of a DF5 sits at frame bits 20-32, the same place as the altitude
        // field of a DF4.
        ASSERT_TRUE(decode(FrameBuilder(5, 7).set(20, 32, identityField(c.squawk)).frame(kAddress)));
        ASSERT_TRUE(data->has(FieldSquawk) && data->has(FieldPa));
        EXPECT_EQ(data->squawk, int32_t(c.squawk));
        EXPECT_EQ(data->pa, c.emergency);
    }
    // The X bit in the middle of the field is no digit.
    ASSERT_TRUE(decode(FrameBuilder(5, 7).set(20, 32, identityField(0x1200) | 0x40).frame(kAddress)));
    // Setting X (bit 6, 0x40) leaves the decoded squawk unchanged.
    EXPECT_EQ(data->squawk, 0x1200);
}

// Flight status values 0-3 report GR, 4 and 5 report SPI without GR, and 6 and 7 report neither
// ACAS, SPI nor GR.
TEST_F(ModesDecoderTest, FlightStatusGivesGroundAlertAndIdent) {
    const struct {
        uint32_t fs;
        const char* fields;
    } cases[] = {
        {0, " ACAS 0 SPI 0 GR 0"},
        {1, " ACAS 0 SPI 0 GR 1"},
        {2, " ACAS 1 SPI 0 GR 0"},
        {3, " ACAS 1 SPI 0 GR 1"},
        {4, " ACAS 1 SPI 1"},
        {5, " ACAS 0 SPI 1"},
        {6, ""},
        {7, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fs);
        ASSERT_TRUE(decode(FrameBuilder(4, 7).set(6, 8, c.fs).frame(kAddress)));
        EXPECT_EQ(dump(), "DF4 ICAO: 4CA123 FS " + std::to_string(c.fs) + " DR 0 UM 0 MBIT 0 QBIT 0" + c.fields +
                              " RECEIVE TIME 1700000000");
    }
    // A DF21 with DR at its 5-bit maximum of 31 and UM at its 6-bit maximum of 63 must keep both
    // values whole.
    ASSERT_TRUE(decode(FrameBuilder(21, 14).set(6, 8, 0).set(9, 13, 31).set(14, 19, 63).frame(kAddress)));
    EXPECT_EQ(data->dr, 31);
    EXPECT_EQ(data->um, 63);
}

// The overlay is XOR'ed into the parity, so the decoder reads these low bits back from the parity
// remainder. The cases show that 0x00, 0x10, 0x50 and 0x7F give no code, while the values in
// between give ii equal to the overlay.
TEST_F(ModesDecoderTest, AllCallRepliesCarryTheInterrogatorCode) {
    const struct {
        uint32_t overlay;  // low bits of the parity: label and code
        std::optional<int32_t> ii;
    } cases[] = {{0x00, std::nullopt}, {0x05, 5},  {0x0F, 15},           {0x10, std::nullopt}, {0x11, 17},
                 {0x23, 35},           {0x4F, 79}, {0x50, std::nullopt}, {0x7F, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.overlay);
        // CA 4 on a DF11 produces GR 1 in the dump below.
        ASSERT_TRUE(decode(FrameBuilder(11, 7).set(6, 8, 4).set(9, 32, kAddress).frame(c.overlay)));
        EXPECT_EQ(data->address, kAddress);
        ASSERT_EQ(data->has(FieldIi), c.ii.has_value());
        if (c.ii) {
            EXPECT_EQ(data->ii, *c.ii);
        }
    }
    ASSERT_TRUE(decode(FrameBuilder(11, 7).set(6, 8, 4).set(9, 32, kAddress).frame(0x23)));
    // An ii of 35 (0x23) prints as SI 19.
    EXPECT_EQ(dump(), "DF11 ICAO: 4CA123 CA 4 GR 1 SI 19 RECEIVE TIME 1700000000");
}

// Bit 6 of a DF0 gives GR, bits 9-11 give SL, and bits 14-17 give RI; the altitude at 20-32 is the
// 35000-ft field from above. DF16 has no CC in its dump.
TEST_F(ModesDecoderTest, ShortAirAirAndLongAirAirReplies) {
    ASSERT_TRUE(
        decode(FrameBuilder(0, 7).set(6, 6, 1).set(9, 11, 5).set(14, 17, 4).set(20, 32, 0x1690).frame(kAddress)));
    EXPECT_EQ(dump(), "DF0 ICAO: 4CA123 ALTITUDE 35000 MBIT 0 QBIT 1 GR 1 RI 4 CC 0 SL 5 RECEIVE TIME 1700000000");
    ASSERT_TRUE(decode(FrameBuilder(16, 14).set(9, 11, 2).set(14, 17, 3).set(20, 32, 0x1690).frame(kAddress)));
    EXPECT_EQ(dump(), "DF16 ICAO: 4CA123 ALTITUDE 35000 MBIT 0 QBIT 1 GR 0 RI 3 SL 2 RECEIVE TIME 1700000000");
}

// When the DF19 application field is not zero, the frame is refused once CA is recorded, and the
// ME field is left unread, so no callsign is set.
TEST_F(ModesDecoderTest, MilitarySquittersDecodeOnlyWithApplicationFieldZero) {
    EXPECT_FALSE(decode(squitter(4, 19).set(6, 8, 1)));
    EXPECT_TRUE(data->has(FieldCa));
    EXPECT_EQ(data->ca, 1);
    EXPECT_FALSE(data->has(FieldCallsign));
    // ME bits 9-14 hold character 1 (A), and the remaining seven characters are blanks, which the
    // callsign does not keep.
    EXPECT_TRUE(decode(squitter(4, 19).set(6, 8, 0).me(9, 14, 1).me(15, 56, 0x20820820820ull)));
    EXPECT_EQ(data->callsign, "A");
}

// Each MB field is sent as a DF20 reply. A register that is refused adds nothing, not even its BDS
// mark. The decoder tries the registers in a fixed order, and the first layout that holds is the
// one decoded.
TEST_F(ModesDecoderTest, CommBRegistersAcceptedAndRefused) {
    // Wind 40 kt from 210 degrees (9-bit 299), -50 degrees Celsius.
    const uint64_t meteo = mbField({{1, 4, 1}, {5, 5, 1}, {6, 14, 40}, {15, 23, 299}, {24, 24, 1}, {25, 34, 824}});
    const struct {
        const char* name;
        uint64_t mb;
        const char* fields;  // what the reply adds to its altitude reply fields
    } cases[] = {
        {"4,4", meteo, " WDIR 210 WSPD 40 TEMP -50 BDS44"},
        {"4,4 at +60 degrees", mbField({{1, 4, 4}, {5, 5, 1}, {6, 14, 250}, {15, 23, 511}, {25, 34, 240}}),
         " WDIR 359 WSPD 250 TEMP 60 BDS44"},
        {"4,4 without its wind", mbField({{1, 4, 1}, {25, 34, 40}}), ""},
        {"4,4 with 251 kt of wind", mbField({{1, 4, 1}, {5, 5, 1}, {6, 14, 251}}), ""},
        {"4,4 at -80.25 degrees", mbField({{1, 4, 1}, {5, 5, 1}, {6, 14, 20}, {24, 24, 1}, {25, 34, 703}}), ""},
        {"4,4 from source 5", mbField({{1, 4, 5}, {5, 5, 1}, {6, 14, 20}}), ""},
        {"4,4 with pressure bits but no status", meteo | mbField({{36, 46, 1}}), ""},
        {"4,4 with its pressure", meteo | mbField({{35, 35, 1}, {36, 46, 1013}}), " WDIR 210 WSPD 40 TEMP -50 BDS44"},
        // Both registers' layouts hold: the first tried wins.
        {"4,4 before 4,0", mbField({{1, 4, 1}, {5, 5, 1}, {6, 14, 10}}), " WDIR 0 WSPD 10 TEMP 0 BDS44"},
        {"4,0",
         mbField({{1, 1, 1},
                  {2, 13, 2250},
                  {27, 27, 1},
                  {28, 39, 2100},
                  {48, 48, 1},
                  {49, 51, 5},
                  {54, 54, 1},
                  {55, 56, 3}}),
         " MCP 360 MCPS 3 QNH 1010 FCU 5 BDS40"},
        {"4,0 out of range values", mbField({{14, 14, 1}, {15, 26, 4095}, {27, 27, 1}, {28, 39, 3000}}), " BDS40"},
        {"4,0 with reserved bits", mbField({{1, 1, 1}, {2, 13, 2250}, {45, 45, 1}}), ""},
        {"4,0 with an altitude but no status", mbField({{14, 14, 1}, {15, 26, 2250}, {2, 13, 1}}), ""},
        // 5,0: roll -20.04, track 270 (-90), ground speed 400, rate -0.5, airspeed 420.
        {"5,0",
         mbField({{1, 1, 1},
                  {2, 2, 1},
                  {3, 11, 398},
                  {12, 12, 1},
                  {13, 13, 1},
                  {14, 23, 512},
                  {24, 24, 1},
                  {25, 34, 200},
                  {35, 35, 1},
                  {36, 36, 1},
                  {37, 45, 496},
                  {46, 46, 1},
                  {47, 56, 210}}),
         " TT 270 TAS 420 RA -20.0391 TR -0.5 BDS50"},
        {"5,0 banked 35 degrees", mbField({{1, 1, 1}, {3, 11, 200}, {24, 24, 1}, {25, 34, 200}}), " BDS50"},
        {"5,0 banked 51 degrees", mbField({{1, 1, 1}, {3, 11, 291}, {24, 24, 1}, {25, 34, 300}}), ""},
        {"5,0 at 602 kt over ground", mbField({{24, 24, 1}, {25, 34, 301}}), ""},
        // Refused as 5,0, this one reads as a 6,0 climbing 640 ft/min.
        {"5,0 at 40 kt true airspeed", mbField({{46, 46, 1}, {47, 56, 20}}), " BDS60"},
        {"5,0 at 602 kt true airspeed", mbField({{46, 46, 1}, {47, 56, 301}}), ""},
        {"5,0 with airspeed 202 kt above ground speed",
         mbField({{24, 24, 1}, {25, 34, 100}, {46, 46, 1}, {47, 56, 201}}), ""},
        {"5,0 with a track sign but no status", mbField({{13, 13, 1}, {24, 24, 1}, {25, 34, 200}}), ""},
        // 6,0: heading -0.18 (359), 250 kt, Mach 0.6, climbing 1024 and 992 ft/min.
        {"6,0",
         mbField({{1, 1, 1},
                  {2, 2, 1},
                  {3, 12, 1023},
                  {13, 13, 1},
                  {14, 23, 250},
                  {24, 24, 1},
                  {25, 34, 150},
                  {35, 35, 1},
                  {37, 45, 32},
                  {46, 46, 1},
                  {48, 56, 31}}),
         " IAS 250 MACH 600 HDG 359 HAB 0 BDS60"},
        {"6,0 at 501 kt", mbField({{13, 13, 1}, {14, 23, 501}}), ""},
        {"6,0 at 40 kt", mbField({{13, 13, 1}, {14, 23, 40}}), ""},
        {"6,0 at Mach 1", mbField({{13, 13, 1}, {14, 23, 250}, {24, 24, 1}, {25, 34, 250}}),
         " IAS 250 MACH 1000 BDS60"},
        {"6,0 at Mach 1.004", mbField({{13, 13, 1}, {14, 23, 250}, {24, 24, 1}, {25, 34, 251}}), ""},
        {"6,0 climbing 6016 ft/min", mbField({{13, 13, 1}, {14, 23, 250}, {35, 35, 1}, {37, 45, 188}}), ""},
        {"6,0 descending 6016 ft/min",
         mbField({{13, 13, 1}, {14, 23, 250}, {46, 46, 1}, {47, 47, 1}, {48, 56, 512 - 188}}), ""},
        {"6,0 descending 6000 ft/min",
         mbField({{13, 13, 1}, {14, 23, 250}, {46, 46, 1}, {47, 47, 1}, {48, 56, 512 - 187}}), " IAS 250 BDS60"},
        {"identification",
         mbField({{1, 8, 0x20}, {9, 14, 1}, {15, 20, 2}, {21, 26, 3}, {27, 32, 49}, {33, 56, 0x820820}}),
         " CALLSIGN ABC1 BDS20"},
        {"identification without characters", mbField({{1, 8, 0x20}}), " BDS20"},
        {"nothing", 0, ""},
    };
    // registerFields() strips the altitude-reply fields, so a case's expected string holds only
    // what the MB field added. ASSERT_TRUE shows the reply itself decodes even when no register is
    // accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(decode(commB(c.mb)));
        EXPECT_EQ(registerFields(), c.fields);
    }
}

// The dump of a squitter of kAddress between its type code and the receive time.
std::string squitterFields(const std::string& dump) {
    // If the head is missing, the whole dump is returned, so the comparison fails with the full
    // text to look at.
    const std::string head = "ICAO: 4CA123";
    const auto from = dump.find(head);
    const auto to = dump.find(" RECEIVE TIME");
    return from == std::string::npos ? dump : dump.substr(from + head.size(), to - from - head.size());
}

// The type code prints as CAT and ME bits 6-8 print as CAT2. A character field that is all zero
// sets no callsign.
TEST_F(ModesDecoderTest, IdentificationSquitters) {
    // Characters 1 (A), 27 (none), 48 and 57 (0, 9), 58 (none), 26 (Z), 0 (@), 32 (blank).
    ASSERT_TRUE(decode(squitter(2).me(6, 8, 3).me(9, 56, 0x05BC39E9A020ull)));
    EXPECT_EQ(dump(), "DF17 Type 2 ICAO: 4CA123 CALLSIGN A 09 Z@ CAT 2 CAT2 3 CA 5 GR 0 RECEIVE TIME 1700000000");
    // "ABC123" and two blanks.
    ASSERT_TRUE(decode(squitter(4).me(9, 56, 0x0420F1CB3820ull)));
    EXPECT_EQ(data->callsign, "ABC123");
    ASSERT_TRUE(decode(squitter(1).me(9, 56, 0)));
    EXPECT_EQ(squitterFields(dump()), " CAT 1 CAT2 0 CA 5 GR 0");
}

// Each squitter's CA is cleared to 0, and ME 9-20 carries the 12-bit altitude. 0xB50 is 0x1690
// with the M bit dropped by the same shift that ac12FromGillham uses.
TEST_F(ModesDecoderTest, AltitudeOfPositionSquitters) {
    const struct {
        const char* name;
        uint32_t typeCode;
        uint32_t field;  // ME 9-20: C1 A1 C2 A2 C4 A4 B1 Q B2 D2 B4 D4
        const char* fields;
    } cases[] = {
        // N = 1440, Q set.
        {"25-ft steps", 11, 0xB50, " CA 0 NIC 8 ALTITUDE 35000 QBIT 1 GR 0 TS 0 CPR 0"},
        {"Gillham 3500 ft", 9, ac12FromGillham(gillhamCode(3500)), " CA 0 NIC 11 ALTITUDE 3500 QBIT 0 GR 0 TS 0 CPR 0"},
        {"not available", 18, 0, " CA 0 NIC 0 QBIT 0 GR 0 TS 0 CPR 0"},
        {"Q alone", 12, 0x010, " CA 0 NIC 7 ALTITUDE -1000 QBIT 1 GR 0 TS 0 CPR 0"},
        // C1 C2 C4 = 1 0 1.
        {"illegal Gillham code", 13, 0x880, " CA 0 NIC 6 QBIT 0 GR 0 TS 0 CPR 0"},
        {"without position", 0, 0xB50, " CA 0 ALTITUDE 35000 QBIT 1 GR 0"},
        {"without position or altitude", 0, 0, " CA 0 GR 0"},
    };
    // The NIC depends on the type code alone: 9 gives 11, 11 gives 8, 12 gives 7, 13 gives 6, 18
    // gives 0. Type code 0 gives neither NIC nor TS and CPR.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(decode(squitter(c.typeCode).set(6, 8, 0).me(9, 20, c.field)));
        EXPECT_EQ(squitterFields(dump()), c.fields);
    }
}

TEST_F(ModesDecoderTest, NavigationIntegrityAndSurveillanceStatusOfPositions) {
    // Each frame 20 s after the last: none of them pairs with another into a position.
    int32_t time = kTime;
    // Indexed by type code minus 5, from 5 to 22; -1 marks type code 19, which gets no NIC.
    const int nic[] = {11, 10, 8, 0, 11, 10, 8, 7, 6, 5, 4, 2, 1, 0, -1, 11, 10, 0};
    for (uint32_t tc = 5; tc <= 22; ++tc) {
        SCOPED_TRACE(tc);
        // Type code 19 is refused here because its all-zero ME has velocity subtype 0, which
        // AirspeedAndHeadingOfVelocity shows is refused.
        EXPECT_EQ(decode(squitter(tc), time += 20), tc != 19);
        EXPECT_EQ(data->has(FieldNic), nic[tc - 5] >= 0);
        if (nic[tc - 5] >= 0) {
            EXPECT_EQ(data->nic, nic[tc - 5]);
        }
    }
    // Surveillance status ME 6-7 of 1 gives PA, 2 gives ALRT and 3 gives SPI. ME 21 is TS and ME
    // 22 is CPR.
    ASSERT_TRUE(decode(squitter(11).me(6, 7, 1).me(21, 21, 1), time += 20));
    EXPECT_EQ(squitterFields(dump()), " CA 5 NIC 8 QBIT 0 PA 1 GR 0 TS 1 CPR 0");
    ASSERT_TRUE(decode(squitter(11).me(6, 7, 2).me(22, 22, 1), time += 20));
    EXPECT_EQ(squitterFields(dump()), " CA 5 NIC 8 QBIT 0 ALRT 1 GR 0 TS 0 CPR 1");
    ASSERT_TRUE(decode(squitter(11).me(6, 7, 3), time += 20));
    EXPECT_EQ(squitterFields(dump()), " CA 5 NIC 8 QBIT 0 SPI 1 GR 0 TS 0 CPR 0");
    // GNSS height: the raw field without its Q position.
    ASSERT_TRUE(decode(squitter(21).me(9, 20, 0xABC), time += 20));
    // With type code 21, the 12-bit field is reported as HAE and not as ALTITUDE or QBIT.
    EXPECT_EQ(squitterFields(dump()), " CA 5 NIC 10 GR 0 TS 0 CPR 0 HAE 1372");
}

// Each frame moves the aircraft 0.001 degrees north and arrives one second after the last. The
// first even frame and the odd one produce no position; the second even frame does.
TEST_F(ModesDecoderTest, AirbornePositionsFromTheThirdFrameOn) {
    const double latitude = 34.7068;
    const double longitude = 32.6669;
    const auto position = [&](bool odd, double north) {
        // Each frame carries an even or odd airborne CPR encoding of its own position, built with
        // the surface flag off.
        const auto raw = cprEncode(latitude + north, longitude, odd, false);
        return squitter(11)
            .me(9, 20, 0xB50)
            .me(22, 22, odd)
            .me(23, 39, uint32_t(raw.first))
            .me(40, 56, uint32_t(raw.second));
    };
    ASSERT_TRUE(decode(position(false, 0), kTime));
    EXPECT_FALSE(data->has(FieldLat) || data->has(FieldLon));
    ASSERT_TRUE(decode(position(true, 0.001), kTime + 1));
    EXPECT_FALSE(data->has(FieldLat));
    ASSERT_TRUE(decode(position(false, 0.002), kTime + 2));
    ASSERT_TRUE(data->has(FieldLat) && data->has(FieldLon));
    // The position decoded is the one from the latest frame, within 0.00005 degrees.
    EXPECT_NEAR(data->lat, latitude + 0.002, 0.00005);
    EXPECT_NEAR(data->lon, longitude, 0.00005);
    // Exactly one position reached the receiver location: the one from the third frame.
    EXPECT_EQ(location.sampleCount(), 1u);
}

// ME 6-12 is the surface movement. Both 0 and any value from 125 up give no ground speed, and
// every frame reports GR 1. Between entries the step size grows: 0.125 kt near 1 and 5 kt near
// 170.
TEST_F(ModesDecoderTest, SurfacePositionsGiveGroundSpeedAndTrack) {
    const struct {
        uint32_t movement;
        double knots;  // negative: none
    } cases[] = {{0, -1},  {1, 0},   {2, 0.125}, {3, 0.125}, {8, 0.854}, {9, 1},     {12, 1.75}, {13, 2},   {38, 14.5},
                 {39, 15}, {93, 69}, {94, 70},   {108, 98},  {109, 100}, {123, 170}, {124, 175}, {125, -1}, {127, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movement);
        // ME 6-12 takes the place of the type code's bits 6-8 in the ME, so the capability is
        // cleared separately with set(6, 8, 0).
        ASSERT_TRUE(decode(squitter(6).set(6, 8, 0).me(6, 12, c.movement)));
        ASSERT_EQ(data->has(FieldGs), c.knots >= 0);
        if (c.knots >= 0) {
            EXPECT_NEAR(data->gs, c.knots, 1e-9);
        }
        EXPECT_TRUE(data->has(FieldGr) && data->gr);
    }
    // With the track status at ME 13, ME 14-20 gives the track in 128ths of a circle: 127 × 360 /
    // 128 = 357.19, printed as 357. Movement 20 is 5.5 kt.
    ASSERT_TRUE(decode(squitter(8).set(6, 8, 0).me(6, 12, 20).me(13, 13, 1).me(14, 20, 127).me(21, 22, 3)));
    EXPECT_EQ(squitterFields(dump()), " CA 0 NIC 0 TT 357 GS 5.5 GR 1 TS 1 CPR 1");
    // Without the status bit, a track value of 64 sets no TT.
    ASSERT_TRUE(decode(squitter(8).set(6, 8, 0).me(6, 12, 20).me(14, 20, 64)));
    EXPECT_EQ(squitterFields(dump()), " CA 0 NIC 0 GS 5.5 GR 1 TS 0 CPR 0");
}

// In subtype 1 each speed component is raw − 1 knots; in subtype 2 it is four times that. The sign
// bits turn it west or south, and the track runs clockwise from north. For example, 101 north and
// 201 east give √(100² + 200²) = 223.607 kt at 63.435°. In subtype 2, 250 × 4 = 1000 kt each way
// gives 1414.214 kt.
TEST_F(ModesDecoderTest, AirborneVelocityInEveryQuadrant) {
    const struct {
        uint32_t subtype;
        uint32_t west;
        uint32_t eastWest;
        uint32_t south;
        uint32_t northSouth;
        double knots;
        double track;
    } cases[] = {
        {1, 0, 1, 0, 101, 100, 0},
        {1, 0, 1, 1, 101, 100, 180},
        {1, 1, 1, 0, 101, 100, 0},
        {1, 0, 101, 0, 1, 100, 90},
        {1, 1, 101, 1, 1, 100, 270},
        {1, 0, 101, 0, 101, 141.421, 45},
        {1, 0, 101, 1, 101, 141.421, 135},
        {1, 1, 101, 1, 101, 141.421, 225},
        {1, 1, 101, 0, 101, 141.421, 315},
        {1, 0, 201, 0, 101, 223.607, 63.435},
        {1, 1, 201, 1, 101, 223.607, 243.435},
        {2, 0, 101, 1, 1, 400, 90},
        {2, 1, 251, 0, 251, 1414.214, 315},
    };
    // SSC is 1 for subtype 2 and 0 for subtype 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.subtype << " " << c.west << " " << c.eastWest << " " << c.south << " "
                                        << c.northSouth);
        ASSERT_TRUE(decode(squitter(19)
                               .me(6, 8, c.subtype)
                               .me(14, 14, c.west)
                               .me(15, 24, c.eastWest)
                               .me(25, 25, c.south)
                               .me(26, 35, c.northSouth)));
        ASSERT_TRUE(data->has(FieldGs) && data->has(FieldTt));
        EXPECT_NEAR(data->gs, c.knots, 0.001);
        EXPECT_NEAR(data->tt, c.track, 0.001);
        EXPECT_EQ(data->ssc, c.subtype == 2);
    }
    // A speed component that is not available leaves speed and track unset.
    ASSERT_TRUE(decode(squitter(19).me(6, 8, 1).me(15, 24, 0).me(26, 35, 101)));
    // East-west raw 0 means the component is not available, so neither GS nor TT is set, although
    // the other velocity fields still are.
    EXPECT_EQ(squitterFields(dump()), " CA 5 NUCR 0 VSRC 0 GR 0 IC 0 SSC 0 IFR 0");
}

// The vertical rate is (raw − 1) × 64 ft/min, negative when ME 37 is set: 11 gives ±640 and 511
// gives −32640. Raw 0 gives no rate, whatever the sign.
TEST_F(ModesDecoderTest, VerticalRateAndGnssDifferenceOfVelocity) {
    const struct {
        uint32_t down;
        uint32_t rate;
        std::optional<int32_t> feetPerMinute;
    } rates[] = {{0, 0, std::nullopt}, {1, 0, std::nullopt}, {0, 1, 0},       {1, 1, 0},
                 {0, 11, 640},         {1, 11, -640},        {1, 511, -32640}};
    for (const auto& r : rates) {
        SCOPED_TRACE(testing::Message() << r.down << " " << r.rate);
        ASSERT_TRUE(decode(squitter(19).me(6, 8, 1).me(37, 37, r.down).me(38, 46, r.rate)));
        ASSERT_EQ(data->has(FieldVr), r.feetPerMinute.has_value());
        if (r.feetPerMinute) {
            EXPECT_EQ(data->vr, *r.feetPerMinute);
        }
    }
    // In the GNSS difference at ME 49-56, the top bit is the sign and the low seven bits count
    // 25-ft steps plus one: 0x85 gives −(5 − 1) × 25 = −100. The same frame puts IC at ME 9, IFR
    // at ME 10, NUCR 3 at ME 11-13 and VSRC at ME 36.
    ASSERT_TRUE(
        decode(squitter(19).me(6, 8, 2).me(9, 9, 1).me(10, 10, 1).me(11, 13, 3).me(36, 36, 1).me(49, 56, 0x85)));
    EXPECT_EQ(squitterFields(dump()), " CA 5 NUCR 3 GNSS -100 VSRC 1 GR 0 IC 1 SSC 1 IFR 1");
    ASSERT_TRUE(decode(squitter(19).me(6, 8, 1).me(49, 56, 0x05)));
    EXPECT_EQ(data->gnss, 100);
    // Raw 0 with the sign bit set still gives no GNSS difference.
    ASSERT_TRUE(decode(squitter(19).me(6, 8, 1).me(49, 56, 0x80)));
    EXPECT_FALSE(data->has(FieldGnss));
}

// Subtype 3 reports raw 251 as IAS 250 and also sets GS to the same value. Subtype 4 multiplies by
// four, so 101 gives TAS 400.
TEST_F(ModesDecoderTest, AirspeedAndHeadingOfVelocity) {
    ASSERT_TRUE(decode(squitter(19).me(6, 8, 3).me(26, 35, 251)));
    EXPECT_EQ(squitterFields(dump()), " CA 5 NUCR 0 VSRC 0 AST 0 IAS 250 GS 250 GR 0 IC 0 SSC 0 IFR 0");
    // With its status bit at ME 14, the heading is ME 15-24 in 1024ths of a circle: 512 gives 180.
    // HAB is then reported as 1.
    ASSERT_TRUE(decode(squitter(19).me(6, 8, 4).me(14, 14, 1).me(15, 24, 512).me(25, 25, 1).me(26, 35, 101)));
    EXPECT_EQ(squitterFields(dump()), " CA 5 NUCR 0 VSRC 0 AST 1 TAS 400 GS 400 GR 0 IC 0 SSC 1 IFR 0 HDG 180 HAB 1");
    // 1023 × 360 / 1024 = 359.6484375. With airspeed raw 0, GS stays unset.
    ASSERT_TRUE(decode(squitter(19).me(6, 8, 3).me(14, 14, 1).me(15, 24, 1023)));
    EXPECT_NEAR(data->hdg, 359.6484375, 1e-9);
    EXPECT_FALSE(data->has(FieldGs));

    // Subtypes 0, 5 and 7 are refused after only CA and GR are recorded.
    for (uint32_t subtype : {0u, 5u, 7u}) {
        SCOPED_TRACE(subtype);
        EXPECT_FALSE(decode(squitter(19).me(6, 8, subtype).me(26, 35, 251)));
        EXPECT_EQ(squitterFields(dump()), " CA 5 GR 0");
    }
}

// TC 23 gives a squawk only in subtype 7. TC 28 subtype 1 gives PS from ME 9-11 and a squawk from
// ME 12-24 when that field is set. TC 31 reads HRD from ME 54; subtype 0 gives GR 0, subtype 1
// gives GR 1, and subtype 2 gives no GR. TC 24, 25 and 27 are refused.
TEST_F(ModesDecoderTest, StatusSquitters) {
    const struct {
        const char* name;
        std::vector<uint8_t> frame;
        bool decoded;
        const char* fields;
    } cases[] = {
        // Ident squitters keep the whole code: 7704 is no emergency.
        {"TC 23 7704", squitter(23).me(6, 8, 7).me(9, 21, identityField(0x7704)).frame(), true,
         " CA 5 SQUAWK 7704 PA 0 GR 0"},
        {"TC 23 7700", squitter(23).me(6, 8, 7).me(9, 21, identityField(0x7700)).frame(), true,
         " CA 5 SQUAWK 7700 PA 1 GR 0"},
        {"TC 23 without code", squitter(23).me(6, 8, 7).frame(), true, " CA 5 GR 0"},
        {"TC 23 subtype 6", squitter(23).me(6, 8, 6).me(9, 21, identityField(0x7700)).frame(), true, " CA 5 GR 0"},
        {"TC 24", squitter(24).frame(), false, " CA 5 GR 0"},
        {"TC 25", squitter(25).frame(), false, " CA 5 GR 0"},
        {"TC 27", squitter(27).frame(), false, " CA 5 GR 0"},
        {"TC 28 emergency without code", squitter(28).me(6, 8, 1).me(9, 11, 1).frame(), true, " CA 5 GR 0 PS 1 BDS61"},
        {"TC 28 with code", squitter(28).me(6, 8, 1).me(12, 24, identityField(0x7600)).frame(), true,
         " CA 5 SQUAWK 7600 PA 1 GR 0 PS 0 BDS61"},
        {"TC 28 subtype 2", squitter(28).me(6, 8, 2).me(9, 24, 0xFFFF).frame(), true, " CA 5 GR 0 BDS61"},
        {"TC 30", squitter(30).frame(), true, " CA 5 GR 0 FMT30"},
        {"TC 31 airborne", squitter(31).set(6, 8, 0).me(54, 54, 1).frame(), true, " CA 0 GR 0 HRD 1 BDS65"},
        {"TC 31 surface", squitter(31).set(6, 8, 0).me(6, 8, 1).frame(), true, " CA 0 GR 1 HRD 0 BDS65"},
        {"TC 31 subtype 2", squitter(31).set(6, 8, 0).me(6, 8, 2).frame(), true, " CA 0 HRD 0 BDS65"},
    };
    // The decode result and the fields must match together: the refused type codes still record CA
    // and GR.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.frame), c.decoded);
        EXPECT_EQ(squitterFields(dump()), c.fields);
    }
}

// ME 6-7 picks the layout: 0 is version 1, 1 is version 2, and 2 decodes nothing beyond CA and GR.
// In version 1, raw altitude 370 prints as MCP 360 and raw 1010 as FMS 1000, while 1011 and target
// type 3 print nothing. In version 2, raw 1095 prints as FMS 350, and raw QNH 268 prints as 1014.
// Heading raw 256 gives 180 and 511 gives 359, but only with the status bit at ME 30. The mode
// bits print only with ME 47 set.
TEST_F(ModesDecoderTest, TargetStateAndStatus) {
    const struct {
        const char* name;
        std::vector<uint8_t> frame;
        const char* fields;
    } cases[] = {
        // Version 1: autopilot altitude 36000 ft (raw 370), track 270, TCAS working, RA active.
        {"version 1",
         squitter(29)
             .me(8, 9, 1)
             .me(10, 10, 1)
             .me(14, 15, 2)
             .me(16, 25, 370)
             .me(32, 32, 1)
             .me(26, 27, 1)
             .me(28, 36, 270)
             .me(37, 37, 1)
             .me(38, 39, 3)
             .me(53, 53, 1)
             .frame(),
         " CA 5 GR 0 MCP 360 MCPS 1 TTRK 270 TCAS 1 TAT 1 VMI 2 HDA 1 HMI 3 TCASRUN 1"},
        {"version 1 FMS heading",
         squitter(29).me(8, 9, 3).me(16, 25, 1010).me(26, 27, 2).me(28, 36, 359).me(52, 52, 1).frame(),
         " CA 5 GR 0 MCPS 3 FMS 1000 THDG 359 TCAS 0 TAT 0 VMI 0 HDA 2 HMI 0 TCASRUN 0"},
        {"version 1 holding", squitter(29).me(8, 9, 2).me(16, 25, 370).me(26, 27, 0).me(28, 36, 90).frame(),
         " CA 5 GR 0 MCPS 2 TCAS 1 TAT 0 VMI 0 HDA 0 HMI 0 TCASRUN 0"},
        {"version 1 out of range", squitter(29).me(8, 9, 1).me(16, 25, 1011).me(26, 27, 3).me(28, 36, 360).frame(),
         " CA 5 GR 0 MCPS 1 TCAS 1 TAT 0 VMI 0 HDA 3 HMI 0 TCASRUN 0"},
        // Version 2: FMS altitude 35008 ft (raw 1095), QNH 1013.6 (raw 268), heading 180, modes.
        {"version 2",
         squitter(29)
             .me(6, 7, 1)
             .me(9, 9, 1)
             .me(10, 20, 1095)
             .me(21, 29, 268)
             .me(30, 30, 1)
             .me(31, 39, 256)
             .me(47, 47, 1)
             .me(48, 50, 5)
             .me(52, 52, 1)
             .me(53, 53, 1)
             .frame(),
         " CA 5 GR 0 FMS 350 QNH 1014 THDG 180 AP 1 VNAV 0 AHOLD 1 APPR 1 TCAS 1"},
        {"version 2 largest heading", squitter(29).me(6, 7, 1).me(30, 30, 1).me(31, 39, 511).frame(),
         " CA 5 GR 0 THDG 359 TCAS 0"},
        {"version 2 without status", squitter(29).me(6, 7, 1).me(31, 39, 300).me(48, 52, 31).frame(),
         " CA 5 GR 0 TCAS 0"},
        {"version 3", squitter(29).me(6, 7, 2).me(8, 56, 0x1FFFFFFFFFFFFull).frame(), " CA 5 GR 0"},
    };
    // Every case decodes, even version 3 with all its bits set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(decode(c.frame));
        EXPECT_EQ(squitterFields(dump()), c.fields);
    }
}

// On DF18, bits 6-8 are the control field. Its value decides whether a squitter is decoded, and
// for some type codes an address qualifier bit is read from the ME.
TEST_F(ModesDecoderTest, NonTransponderSquittersByControlField) {
    // Fine TIS-B airborne position of a target without an ICAO address.
    ASSERT_TRUE(decode(squitter(11, 18).set(6, 8, 2).me(8, 8, 1).me(9, 20, 0xB50)));
    // The dump still shows the frame's address bits as ICAO; the qualifier is not printed, so it
    // is checked through has().
    EXPECT_EQ(dump(),
              "DF18 Type 11 ICAO: 4CA123 CF 2 NIC 8 ALTITUDE 35000 QBIT 1 GR 0 TS 0 CPR 0 "
              "RECEIVE TIME 1700000000");
    ASSERT_TRUE(data->has(FieldAddressQualifier));
    EXPECT_EQ(data->addressQualifier, 1);

    const struct {
        uint32_t typeCode;
        int qualifierBit;  // 0: none
    } qualifiers[] = {{7, 21}, {19, 9}, {9, 8}, {22, 8}, {2, 0}, {28, 0}};
    // The qualifier bit depends on the type code: ME 21 for 7, ME 9 for 19, and ME 8 for 9 and 22.
    // Type codes 2 and 28 have none. Type code 19 also needs subtype 1 to be decoded.
    for (const auto& q : qualifiers) {
        SCOPED_TRACE(q.typeCode);
        auto frame = squitter(q.typeCode, 18).set(6, 8, 6);
        if (q.typeCode == 19) frame.me(6, 8, 1);
        decode(frame);
        EXPECT_EQ(data->has(FieldAddressQualifier), q.qualifierBit != 0);
        if (q.qualifierBit != 0) {
            EXPECT_EQ(data->addressQualifier, 0);
            // me() changes the builder in place, so this decodes the same frame with only the
            // qualifier bit added.
            decode(frame.me(q.qualifierBit, q.qualifierBit, 1));
            EXPECT_EQ(data->addressQualifier, 1);
        }
    }

    // Type code 30 is accepted under control fields 0, 1, 2, 5 and 6.
    for (uint32_t cf : {0u, 1u, 2u, 5u, 6u}) {
        SCOPED_TRACE(cf);
        EXPECT_TRUE(decode(squitter(30, 18).set(6, 8, cf)));
        EXPECT_TRUE(data->has(FieldFmt30));
    }
    // Under control fields 3, 4 and 7 the frame is refused: only DF, CF, the address and the
    // receive time are left, and the type prints as 0.
    for (uint32_t cf : {3u, 4u, 7u}) {
        SCOPED_TRACE(cf);
        EXPECT_FALSE(decode(squitter(30, 18).set(6, 8, cf)));
        EXPECT_EQ(dump(), "DF18 Type 0 ICAO: 4CA123 CF " + std::to_string(cf) + " RECEIVE TIME 1700000000");
    }
}

}  // namespace

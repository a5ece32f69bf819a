// The "MSG" and "MLAT" lines written for decoded messages, byte for byte, at a
// pinned clock in UTC and in local time.
#include "codec/Message.h"
#include "codec/ModesData.h"
#include "codec/ModesDecoder.h"
#include "codec/ModesMessage.h"
#include "codec/SbsMsg.h"
#include "codec/SbsMsgWriter.h"

#include "CodecTestSupport.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// 2021-01-03 14:05:09.042 UTC.
constexpr int64_t kPinnedMilliseconds = 1609682709042;
// The whole-second part of the pinned clock, 1609682709042 ms cut to 1609682709 s; decode stamps
// it on each message as its receive time unless a test passes another.
constexpr int32_t kReceiveTime = 1609682709;

// Turns milliseconds since the Unix epoch into a system_clock time point, so a test can put the
// writer's clock on an exact millisecond.
system_clock::time_point at(int64_t unixMilliseconds) {
    return system_clock::time_point(milliseconds(unixMilliseconds));
}

// A time zone without daylight saving, 5 h 30 min east of UTC, while it lives.
class LocalZone {
public:
    // Keeps any TZ already set before replacing it, then calls tzset so the C library's local-time
    // conversions use the new zone at once; in the POSIX form a negative offset lies east of UTC.
    LocalZone() {
        const char* tz = std::getenv("TZ");
        if (tz) saved_ = tz, hadZone_ = true;
        setenv("TZ", "XST-05:30", 1);
        tzset();
    }
    // Puts back the earlier TZ, or removes it if none was set, and calls tzset again so later
    // tests convert in the process's own zone.
    ~LocalZone() {
        if (hadZone_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::string saved_;
    bool hadZone_ = false;
};

class SbsMsgWriterTest : public ::testing::Test {
protected:
    // The lambda captures this and reads the member now each time the writer asks for the time, so
    // a test that assigns now changes the dates of every later line.
    SbsMsgWriterTest() : writer([this] { return now; }) {}

    // Failures are recorded with EXPECT, not ASSERT, so the test goes on with whatever record came
    // out, and a failed decode prints the frame in hex. The same decoder sees every frame of a
    // test, so a record can depend on frames decoded before it.
    boost::shared_ptr<ModesData> decode(const std::vector<uint8_t>& frame, int32_t time = kReceiveTime) {
        ModesMessage received;
        EXPECT_TRUE(received.parse(FormatCode::Bin, frame.data(), uint32_t(frame.size())));
        auto message = received.toMessage();
        message->receiveTime = time;
        auto data = boost::make_shared<ModesData>();
        EXPECT_TRUE(decoder.decode(message, data)) << toHex(frame);
        return data;
    }

    boost::shared_ptr<ModesData> decodeHex(const std::string& hex) { return decode(hexBytes(hex)); }

    // The frames synthesised from an SBS line, decoded in order; the last record.
    boost::shared_ptr<ModesData> decodeLine(const std::string& line, bool repeatFirst = false,
                                            int32_t time = kReceiveTime) {
        SbsMsg sbs;
        EXPECT_TRUE(sbs.parse(line.data(), uint32_t(line.size())));
        uint8_t frames[SbsMsg::kMaxAvrBytes];
        const uint32_t total = sbs.toAvr(frames);
        // A total of exactly 7 bytes is one short frame, and any other total is a run of 14-byte
        // frames; for example, 28 bytes are decoded as frames at offsets 0 and 14.
        const uint32_t length = total == 7 ? 7 : 14;
        boost::shared_ptr<ModesData> last;
        for (uint32_t offset = 0; offset < total; offset += length) {
            last = decode(std::vector<uint8_t>(frames + offset, frames + offset + length), time);
        }
        // With repeatFirst, the returned record comes from decoding the first frame a second time,
        // after the decoder has seen every frame of the line.
        if (repeatFirst && total > 0) last = decode(std::vector<uint8_t>(frames, frames + length), time);
        return last;
    }

    // When the writer reports failure, this records it and returns the line as it started, empty,
    // since a failed write leaves its output alone.
    std::string write(const boost::shared_ptr<ModesData>& data) {
        std::string line;
        EXPECT_TRUE(writer.write(data, line));
        return line;
    }

    // The clock the writer reads; tests assign it or advance it between writes.
    system_clock::time_point now = at(kPinnedMilliseconds);
    SbsMsgWriter writer;
    ModesDecoder decoder;
};

// The pinned clock in the writer's UTC format, given twice because both date-and-time pairs of a
// line carry the writer's clock.
const std::string kDate = "2021/01/03,14:05:09.042,2021/01/03,14:05:09.042";

}  // namespace

TEST_F(SbsMsgWriterTest, WritesEachTransmissionTypeFromDecodedFrames) {
    // The cases array below decodes its frames while it is being built, in order and with this one
    // decoder, so the location must be set first.
    decoder.setConfiguredLocation(CprPosition{37.6, -122.4});
    struct Case {
        const char* name;
        boost::shared_ptr<ModesData> data;
        std::string line;
    };
    // Values that pass through SBS and back come out quantised: the surface case's track of 93.5
    // is written as 92.0, and longitude -122.38 as -122.379996.
    const Case cases[] = {
        {"identification without an on-ground flag", decodeLine("MSG,1,1,1,00A1B2,1,,,,,ABC123,,,,,,,,,,,"),
         "MSG,1,0,0,00A1B2,0," + kDate + ",ABC123,,,,,,,,,,,\r\n"},
        {"identification, airborne", decodeHex("8D4840D6202CC371C32CE0576098"),
         "MSG,1,0,0,4840D6,0," + kDate + ",KLM1023,,,,,,,,,,,0\r\n"},
        {"surface position with a track, without altitude",
         decodeLine("MSG,2,1,1,A0F41B,1,,,,,,,16,93.5,37.615,-122.38,,,,,,", true),
         "MSG,2,0,0,A0F41B,0," + kDate + ",,0,16.0,92.0,37.615002,-122.379996,,,,,,-1\r\n"},
        {"airborne position, first frame", decodeHex("8D4BAB4558AB031C446849B72535"),
         "MSG,3,0,0,4BAB45,0," + kDate + ",,33000,,,,,,,,,,0\r\n"},
        // Type code 0 carries no surveillance status: the emergency is lost.
        {"type code 0", decodeLine("MSG,3,1,1,00A1B2,1,,,,,,35000,,,,,,,,-1,,"),
         "MSG,3,0,0,00A1B2,0," + kDate + ",,35000,,,,,,,,,,0\r\n"},
        {"airborne velocity", decodeHex("8D4BAB45990812BA38044D6A8670"),
         "MSG,4,0,0,4BAB45,0," + kDate + ",,,464.3,177.9,,,0,,,,,0\r\n"},
        {"surveillance altitude reply", decodeHex("20000C3A8FE1B9"),
         "MSG,5,0,0,4690F9,0," + kDate + ",,18850,,,,,,,,,0,0\r\n"},
        {"Comm-B altitude reply", decodeHex("A000153020508673E1982065D86C"),
         "MSG,5,0,0,4BAB45,0," + kDate + ",,33000,,,,,,,,,0,0\r\n"},
        {"surveillance identity reply", decodeLine("MSG,6,1,1,ABCDEF,1,,,,,,,,,,,,7700,,,,0"),
         "MSG,6,0,0,ABCDEF,0," + kDate + ",,,,,,,,7700,,-1,0,0\r\n"},
        {"emergency status", decodeHex("8D4690F9E1188E00000000AA7665"),
         "MSG,6,0,0,4690F9,0," + kDate + ",,,,,,,,5612,,0,,0\r\n"},
        {"Comm-B identity reply", decodeHex("A800072D20508673E19820FBE64A"),
         "MSG,6,0,0,4BAB45,0," + kDate + ",,,,,,,,2366,,0,0,0\r\n"},
        {"short air-air surveillance", decodeHex("02E195301AD7B8"),
         "MSG,7,0,0,4BAB45,0," + kDate + ",,33000,,,,,,,,,,0\r\n"},
        {"long air-air surveillance", decodeHex("80E1953058AB06B8003C64431012"),
         "MSG,7,0,0,4BAB45,0," + kDate + ",,33000,,,,,,,,,,0\r\n"},
        {"all-call reply", decodeHex("5F4690F976F4E9"), "MSG,8,0,0,4690F9,0," + kDate + ",,,,,,,,,,,,\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write(c.data), c.line);
    }
}

// For a DF and type code with no transmission type, write returns false, leaves the caller's
// string unchanged, and keeps no aircraft state.
TEST_F(SbsMsgWriterTest, WritesNoLineWithoutATransmissionType) {
    struct Case {
        const char* name;
        int df;
        int typeCode;
    };
    const Case cases[] = {{"target state", 17, 29}, {"operational status", 17, 31},
                          {"reserved", 17, 24},     {"multilateration target state", 18, 29},
                          {"military", 19, 23},     {"DF24", 24, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = boost::make_shared<ModesData>();
        data->df = c.df;
        data->typeCode = c.typeCode;
        data->address = 0xA1B2C3;
        data->set(FieldCf);
        data->cf = 2;
        std::string line = "kept";
        EXPECT_FALSE(writer.write(data, line));
        EXPECT_EQ(line, "kept");
    }
    EXPECT_EQ(writer.aircraftCount(), 0u);
}

// A DF20 record that carries a callsign is still written as type 5 with only its altitude, and the
// callsign field stays empty.
TEST_F(SbsMsgWriterTest, CommBCallsignIsNoIdentification) {
    auto data = boost::make_shared<ModesData>();
    data->df = 20;
    data->address = 0x4BAB45;
    data->callsign = "KLM1023";
    data->set(FieldCallsign);
    data->altitude = 33000;
    data->set(FieldAltitude);
    EXPECT_EQ(write(data), "MSG,5,0,0,4BAB45,0," + kDate + ",,33000,,,,,,,,,,\r\n");
}

TEST_F(SbsMsgWriterTest, WritesLocalTimeWhenAsked) {
    LocalZone zone;
    const auto data = decodeHex("5F4690F976F4E9");
    writer.setLocalTime(true);
    // 14:05:09.042 UTC is 19:35:09.042 in a zone 5 h 30 min ahead.
    EXPECT_EQ(write(data), "MSG,8,0,0,4690F9,0,2021/01/03,19:35:09.042,2021/01/03,19:35:09.042,,,,,,,,,,,,\r\n");
    // Across midnight, and back to UTC within the same second.
    now = at(kPinnedMilliseconds + (10 * 3600 + 25 * 60) * 1000 - 42 + 7);
    EXPECT_EQ(write(data), "MSG,8,0,0,4690F9,0,2021/01/04,06:00:09.007,2021/01/04,06:00:09.007,,,,,,,,,,,,\r\n");
    // The switch applies to the very next line, which gives the same instant in UTC.
    writer.setLocalTime(false);
    EXPECT_EQ(write(data), "MSG,8,0,0,4690F9,0,2021/01/04,00:30:09.007,2021/01/04,00:30:09.007,,,,,,,,,,,,\r\n");

    std::string utc;
    std::string local;
    // The free formatting functions give a single date,time pair under the same rules the writer
    // uses.
    formatSbsDateUtc(utc, at(kPinnedMilliseconds));
    formatSbsDateLocal(local, at(kPinnedMilliseconds));
    EXPECT_EQ(utc, "2021/01/03,14:05:09.042");
    EXPECT_EQ(local, "2021/01/03,19:35:09.042");
}

TEST_F(SbsMsgWriterTest, MlatLinesCarryEverythingKnownAboutTheAircraft) {
    const std::string position = "MLAT,3,1,1,A1B2C3,1,,,,,,12000,,,-37.8136,144.9631,,,,,,,,,";
    // The line is decoded twice and only the second record is written; the assertion below
    // confirms that it carries a latitude.
    decodeLine(position);
    const auto withPosition = decodeLine(position);
    ASSERT_TRUE(withPosition->has(FieldLat));
    // Unlike MSG lines, which write 0 there, an MLAT line keeps the 3,1,1 and 1 fields of the
    // input line.
    EXPECT_EQ(write(withPosition), "MLAT,3,1,1,A1B2C3,1," + kDate + ",,12000,,,-37.8136,144.9631,,,,,,0,,,\r\n");
    EXPECT_EQ(writer.aircraftCount(), 1u);

    // Adding 1500 ms moves both dates to 14:05:10.542.
    now += milliseconds(1500);
    const auto velocity = decodeLine("MLAT,3,1,1,A1B2C3,1,,,,,,,300,180,,,640,,,,,,,,", false, kReceiveTime + 1);
    EXPECT_FALSE(velocity->has(FieldLat));
    // The line has no position of its own, yet the written line repeats the altitude 12000 and the
    // position from the aircraft's earlier result next to the new speed, track and vertical rate.
    EXPECT_EQ(write(velocity),
              "MLAT,3,1,1,A1B2C3,1,2021/01/03,14:05:10.542,2021/01/03,14:05:10.542,,12000,300,"
              "180,-37.8136,144.9631,640,,,,,0,,,\r\n");

    // A frame of another aircraft that is no multilateration result stays an "MSG" line.
    EXPECT_EQ(write(decodeHex("8D4840D6202CC371C32CE0576098")).substr(0, 4), "MSG,");
    // Writing the MSG line of another address adds no aircraft state.
    EXPECT_EQ(writer.aircraftCount(), 1u);
}

TEST_F(SbsMsgWriterTest, ForgetsAnAircraftThirtySecondsAfterItsLastResult) {
    const auto first = decodeLine("MLAT,3,1,1,A1B2C3,1,,,,,,,300,180,,,640,,,,,,,,", false, kReceiveTime);
    write(first);
    const auto other = decodeLine("MLAT,3,1,1,0000C3,1,,,,,,,310,90,,,0,,,,,,,,", false, kReceiveTime + 30);

    // 30 seconds after its last result the state stays ...
    now = at(kPinnedMilliseconds + 30000);
    // The first aircraft's last result was at the pinned time, exactly 30 s before, so it is kept
    // and two states exist.
    write(other);
    EXPECT_EQ(writer.aircraftCount(), 2u);
    // ... 31 seconds after, the next purge removes it, and its next result starts anew.
    now = at(kPinnedMilliseconds + 31000);
    write(other);
    EXPECT_EQ(writer.aircraftCount(), 1u);
    // A copy of the first record with its presence bits cleared, then only CF and squawk set.
    auto squawkOnly = boost::make_shared<ModesData>(*first);
    squawkOnly->presence1 = 0;
    squawkOnly->set(FieldCf);
    squawkOnly->squawk = 0x1200;
    squawkOnly->set(FieldSquawk);
    squawkOnly->receiveTime = kReceiveTime + 31;
    // Only the squawk is written: the speed, track and vertical rate from before the purge are
    // gone, which shows the state started anew.
    EXPECT_EQ(write(squawkOnly),
              "MLAT,3,1,1,A1B2C3,1,2021/01/03,14:05:40.042,2021/01/03,14:05:40.042,,,,,,,,1200,,,,,,,\r\n");
}

// Each state is built by hand and written with "d" as its date text, so only the number formatting
// is under test.
TEST(SbsAircraftStateTest, MlatLineNumbersAreWrittenAsPrintfWouldWriteThem) {
    struct Case {
        const char* name;
        uint32_t address;
        double speed;
        double track;
        double latitude;
        int32_t verticalRate;
        uint32_t squawk;
        const char* line;
    };
    const Case cases[] = {
        {"ties round to even", 0xA1B2C3, 0.5, 2.5, 12.34565, 0, 0x1200,
         "MLAT,3,1,1,A1B2C3,1,d,d,,,0,2,12.3456,,0,1200,,,,,,,\r\n"},
        {"zero-filled widths", 0xC3, 1.5, 359.49, -0.00004, -640, 0x7,
         "MLAT,3,1,1,0000C3,1,d,d,,,2,359,-0.0000,,-640,0007,,,,,,,\r\n"},
        {"sign kept on zero", 0x1FFFFFF, 1e6, -0.4, 90.0, 64, 0x17777,
         "MLAT,3,1,1,FFFFFF,1,d,d,,,1000000,-0,90.0000,,64,17777,,,,,,,\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SbsAircraftState state(c.address);
        state.groundSpeed = c.speed;
        state.groundSpeedValid = true;
        state.track = c.track;
        state.trackValid = true;
        state.latitude = c.latitude;
        state.latitudeValid = true;
        state.verticalRate = c.verticalRate;
        state.verticalRateValid = true;
        state.squawk = c.squawk;
        state.squawkValid = true;
        std::string line;
        state.writeMlatLine(line, "d");
        EXPECT_EQ(line, c.line);
    }
}

TEST_F(SbsMsgWriterTest, AppendsTheSameLineToAnOutputsBytes) {
    // A velocity with an absurd ground speed makes a line longer than the
    // writer's room on the stack: it must come out whole all the same.
    auto absurd = decodeHex("8D4840D6202CC371C32CE0576098");
    // With type code 19 and gs set, the identification record is written with a ground speed.
    absurd->typeCode = 19;
    absurd->gs = 1e300;
    absurd->set(FieldGs);
    const auto identification = decodeHex("8D4840D6202CC371C32CE0576098");
    for (const auto& data : {identification, absurd}) {
        const std::string line = write(data);
        std::vector<uint8_t> out = {'x'};
        // append takes the clock explicitly; passing now keeps the dates equal to those of write,
        // and the bytes already in out stay in front.
        EXPECT_TRUE(writer.append(data, out, now));
        EXPECT_EQ(std::string(out.begin(), out.end()), "x" + line);
    }
    // Field 13, the ground speed: every digit of 1e300 and one decimal, then the rest of the line.
    const std::string line = write(absurd);
    const size_t speed = line.find(",1000000000000000052504760255204420248704468581108159154915854115511802457988908");
    ASSERT_NE(speed, std::string::npos);
    // Eleven commas come before the speed's own comma, so the speed is field 13.
    EXPECT_EQ(std::count(line.begin(), line.begin() + long(speed), ','), 11);
    EXPECT_EQ(line.substr(line.find(".0,", speed)), ".0,,,,,,,,,0\r\n");
}

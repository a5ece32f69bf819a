// The FATSV table: what it keeps per aircraft, when it writes a line, and the
// exact layout of the line.
#include "routing/FatsvTable.h"

#include "codec/ModesData.h"
#include "core/LogCapture.h"
#include "core/RunUntil.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using std::chrono::system_clock;

// Base receive time in whole seconds. Every test time is an offset from it, so the clock field of
// an expected line is this value plus that offset.
constexpr uint32_t kStart = 1609632000;

// Turns a second count into the time point that the table's injected clock returns.
system_clock::time_point atSecond(uint32_t second) {
    return system_clock::from_time_t(std::time_t(second));
}

// A decoded message of one aircraft at a receive time; fields are added with set.
struct Decoded {
    // Starts with no presence bits. An update built from the bare constructor carries only the
    // address and receive time, which refreshes an aircraft without changing any of its values.
    Decoded(uint32_t address, uint32_t time) : data(boost::make_shared<ModesData>()) {
        data->address = address;
        data->receiveTime = int32_t(time);
    }
    // Each setter goes through set so a value and its presence bit stay together. Each returns the
    // builder, so calls chain until .data hands the shared record to update.
    Decoded& altitude(int32_t feet) { return set(FieldAltitude, data->altitude, feet); }
    // The decoded track is what the table keeps as heading, as the lastEmittedHeading checks after
    // a track of 90 show.
    Decoded& track(double degrees) { return set(FieldTt, data->tt, degrees); }
    Decoded& speed(double knots) { return set(FieldGs, data->gs, knots); }
    Decoded& squawk(int32_t code) { return set(FieldSquawk, data->squawk, code); }
    Decoded& onGround(bool ground) { return set(FieldGr, data->gr, ground); }
    Decoded& callsign(const std::string& text) { return set(FieldCallsign, data->callsign, text); }
    // A position needs both halves. Setting only the latitude, as one test does through set
    // directly, leaves the table's position unchanged.
    Decoded& position(double lat, double lon) {
        set(FieldLat, data->lat, lat);
        return set(FieldLon, data->lon, lon);
    }

    template <typename T, typename V>
    Decoded& set(int field, T& member, V value) {
        // Converts to the member's own type, so a double speed or an int squawk lands in whatever
        // type ModesData declares.
        member = T(value);
        data->set(field);
        return *this;
    }

    boost::shared_ptr<ModesData> data;
};

class FatsvTableTest : public ::testing::Test {
protected:
    // The sink collects lines in order. The clock returns the fixture's mutable now instead of
    // real time. The 5 ms period makes timer passes come quickly.
    FatsvTableTest()
        : table(
              io, [this](const std::string& line) { lines.push_back(line); }, [this] { return now; },
              std::chrono::milliseconds(5)) {}

    boost::asio::io_context io;
    std::vector<std::string> lines;
    // Later than every receive time the tests use, so a line written by the timer stamps lastEmit
    // with kStart + 100.
    system_clock::time_point now = atSecond(kStart + 100);
    // Declared after io, lines and now, so the lambdas it holds refer to members already built,
    // and it is destroyed before them.
    FatsvTable table;
};

}  // namespace

// With every field present, the hex address is upper case and the squawk is written as its hex
// digits. Speed and heading are cut to whole numbers (451.9 gives 451, 271.8 gives 271). Latitude
// and longitude are rounded to five places (-6.543206 gives -6.54321).
TEST(FatsvLineTest, LaysOutEachField) {
    FatsvRecord full;
    full.address = 0x4CA123;
    full.callsign = "EIN123";
    full.squawk = 0x1000;
    full.altitude = 37000;
    full.speed = 451.9;
    full.heading = 271.8;
    full.latitude = 53.123454;
    full.longitude = -6.543206;
    full.airGround = 0;
    // All seven presence bits. The cases below show 0x02 for squawk, 0x04 for altitude and 0x20
    // for the air/ground field.
    full.flags = 0x7F;
    full.lastUpdate = 1609632000;
    EXPECT_EQ(FatsvTable::formatLine(full),
              "clock\t1609632000\thexid\t4CA123\tident\tEIN123\tsquawk\t1000\talt\t37000\tspeed\t451\t"
              "airGround\tA\tlat\t53.12345\tlon\t-6.54321\theading\t271\n");

    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t address;
        int32_t squawk;
        uint8_t airGround;
        int32_t altitude;
        const char* line;
    };
    // clock and hexid are always written, other fields only with their bit. Addresses and squawks
    // lose leading zeros (0x000001 gives 1, 0x0040 gives 40). An air/ground value of 1 gives G,
    // and a negative altitude keeps its sign.
    const Case cases[] = {
        {"nothing known", 0, 0x00ABCD, 0, 0, 0, "clock\t7\thexid\tABCD\n"},
        {"squawk without leading zeros", 0x02, 0x4CA123, 0x0040, 0, 0, "clock\t7\thexid\t4CA123\tsquawk\t40\n"},
        {"on the ground", 0x20, 0x000001, 0, 1, 0, "clock\t7\thexid\t1\tairGround\tG\n"},
        {"below sea level", 0x04, 0xFFFFFF, 0, 0, -300, "clock\t7\thexid\tFFFFFF\talt\t-300\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FatsvRecord record;
        record.flags = c.flags;
        record.address = c.address;
        record.squawk = c.squawk;
        record.airGround = c.airGround;
        record.altitude = c.altitude;
        // A fixed clock keeps the expected lines short and the same for every case.
        record.lastUpdate = 7;
        EXPECT_EQ(FatsvTable::formatLine(record), c.line);
    }
}

TEST_F(FatsvTableTest, ThrottlesLinesByTheirRules) {
    struct Case {
        const char* name;
        uint32_t flags;
        int32_t altitude;
        int32_t lastAltitude;
        double heading;
        double lastHeading;
        // Stored unsigned, so uint32_t(-1) makes kStart + dt wrap to kStart - 1, which puts the
        // update before the emit.
        uint32_t dt;  // last update - last emit; last emit later than last update when negative
        bool written;
    };
    // Cumulative masks: kAlt includes position and kAll adds heading, so each case keeps exactly
    // the bits it needs.
    constexpr uint32_t kPos = FatsvRecord::HasPosition;
    constexpr uint32_t kAlt = FatsvRecord::HasAltitude | kPos;
    constexpr uint32_t kAll = FatsvRecord::HasHeading | kAlt;
    // Rules read from the cases. Nothing goes out within 5 s of the last emit. Above 10000 ft, or
    // without a position, an aircraft waits 30 s even when values change (35000 against 30000 is
    // held at 29 s). Lower and level, it waits 10 s, and 10000 ft already counts as high for that
    // wait. Without a heading, a 50 ft climb goes out at 9 s but 40 ft does not. With a heading,
    // only a turn of 2 degrees or more does, measured across north, so 359 against 1 counts as 2.
    const Case cases[] = {
        {"last emit after last update", kPos, 0, 0, 0, 0, uint32_t(-1), false},
        {"within 5 s", kPos, 0, 0, 0, 0, 4, false},
        {"5 s, position only", kPos, 0, 0, 0, 0, 5, true},
        {"high, 29 s", kAlt, 35000, 30000, 0, 0, 29, false},
        {"high, 30 s", kAlt, 35000, 35000, 0, 0, 30, true},
        {"no position, 29 s", FatsvRecord::HasAltitude, 3000, 0, 0, 0, 29, false},
        {"no position, 30 s", FatsvRecord::HasAltitude, 3000, 3000, 0, 0, 30, true},
        {"low and level, 9 s", kAlt, 3000, 3040, 0, 0, 9, false},
        {"low and climbing, 9 s", kAlt, 3050, 3000, 0, 0, 9, true},
        {"low, level, 10 s", kAlt, 3000, 3000, 0, 0, 10, true},
        {"climbing but holding heading, 9 s", kAll, 3050, 3000, 91.9, 90, 9, false},
        {"climbing and turning, 9 s", kAll, 3050, 3000, 92, 90, 9, true},
        {"turning across north, 9 s", kAll, 2900, 3000, 359, 1, 9, true},
        {"turning 1 degree across north, 9 s", kAll, 2900, 3000, 359.5, 0.5, 9, false},
        {"10000 ft is high for the quiet rule, 10 s", kAll, 10000, 10000, 90, 90, 10, false},
        {"10000 ft is not above 10000, 5 s", kAll, 10000, 9900, 100, 90, 5, true},
        {"heading only, level, 9 s", FatsvRecord::HasHeading | kPos, 0, 0, 90, 90, 9, false},
        {"heading only, 30 s", FatsvRecord::HasHeading | kPos, 0, 0, 90, 90, 30, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        FatsvRecord record;
        record.address = 0x4CA123;
        record.flags = c.flags;
        record.altitude = c.altitude;
        record.lastEmittedAltitude = c.lastAltitude;
        record.heading = c.heading;
        record.lastEmittedHeading = c.lastHeading;
        record.lastEmit = kStart;
        record.lastUpdate = kStart + c.dt;
        std::string line;
        // now is kStart + 50, later than every lastUpdate in the cases. A write copies now into
        // lastEmit and copies the current altitude and heading into the last-emitted fields that
        // later change checks compare against.
        EXPECT_EQ(FatsvTable::writeLine(record, kStart + 50, line), c.written);
        EXPECT_EQ(line.empty(), !c.written);
        if (c.written) {
            EXPECT_EQ(record.lastEmit, kStart + 50);
            EXPECT_EQ(record.lastEmittedAltitude, c.altitude);
            EXPECT_EQ(record.lastEmittedHeading, c.heading);
        } else {
            // A held line leaves lastEmit alone, so the wait is still counted from the previous
            // write.
            EXPECT_EQ(record.lastEmit, kStart);
        }
    }
}

TEST_F(FatsvTableTest, KeepsTheLastValueOfEachField) {
    // The first message creates the record and counts as emitted at its own receive time. The
    // throttle therefore measures from kStart even though no line was written.
    table.update(Decoded(0x4CA123, kStart).altitude(3000).track(90).data);
    const FatsvRecord* record = table.find(0x4CA123);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->lastEmit, kStart);
    EXPECT_EQ(record->lastEmittedAltitude, 3000);  // the first value counts as written
    EXPECT_EQ(record->lastEmittedHeading, 90);

    // Updates replace the current values but leave the last-emitted ones, which only a write
    // moves.
    table.update(Decoded(0x4CA123, kStart + 3)
                     .altitude(3100)
                     .track(95)
                     .speed(180.7)
                     .squawk(0x7700)
                     .onGround(false)
                     .callsign("EIN123")
                     .data);
    table.update(Decoded(0x4CA123, kStart + 4).position(53.1, -6.2).data);
    // A latitude without a longitude is no position.
    Decoded latitudeOnly(0x4CA123, kStart + 5);
    // This update changes no value, yet it still advances lastUpdate to kStart + 5.
    table.update(latitudeOnly.set(FieldLat, latitudeOnly.data->lat, 1.0).data);
    record = table.find(0x4CA123);
    ASSERT_NE(record, nullptr);
    // The seven bits come from altitude, track, speed, squawk, air/ground, callsign and the
    // position pair.
    EXPECT_EQ(record->flags, 0x7Fu);
    EXPECT_EQ(record->altitude, 3100);
    EXPECT_EQ(record->lastEmittedAltitude, 3000);
    EXPECT_EQ(record->heading, 95);
    EXPECT_EQ(record->lastEmittedHeading, 90);
    EXPECT_EQ(record->latitude, 53.1);
    EXPECT_EQ(record->lastUpdate, kStart + 5);
    // The clock field is lastUpdate, not the injected now, and 180.7 kt is cut to 180.
    EXPECT_EQ(FatsvTable::formatLine(*record),
              "clock\t1609632005\thexid\t4CA123\tident\tEIN123\tsquawk\t7700\talt\t3100\tspeed\t180\t"
              "airGround\tA\tlat\t53.10000\tlon\t-6.20000\theading\t95\n");
}

// Expiry runs on each update against that message's receive time. At kStart + 60 the first
// aircraft, last heard at kStart, is 60 s old and goes, while the second, at 59 s, stays. At
// kStart + 61 the second goes and the first comes back, leaving two.
TEST_F(FatsvTableTest, ForgetsAircraftSilentForAMinute) {
    table.update(Decoded(0xA00001, kStart).altitude(3000).data);
    table.update(Decoded(0xA00002, kStart + 1).altitude(3000).data);
    table.update(Decoded(0xA00003, kStart + 59).altitude(3000).data);
    EXPECT_EQ(table.size(), 3u);
    // Another aircraft's message 60 s after the first one's last.
    table.update(Decoded(0xA00003, kStart + 60).data);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.find(0xA00001), nullptr);
    // Its next message starts a new record, with a new wait.
    table.update(Decoded(0xA00001, kStart + 61).altitude(5000).position(1, 2).data);
    const FatsvRecord* record = table.find(0xA00001);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->lastEmit, kStart + 61);
    EXPECT_EQ(record->lastEmittedAltitude, 5000);
    EXPECT_EQ(table.size(), 2u);  // the second aircraft went too
}

TEST_F(FatsvTableTest, AClockSteppedBackForgetsNobody) {
    table.update(Decoded(0xA00001, kStart).altitude(3000).data);
    table.update(Decoded(0xA00002, kStart - 1).altitude(3000).data);
    // A receive time earlier than the records' own gives none of them an age of 60 s, so all three
    // stay.
    table.update(Decoded(0xA00003, kStart - 30).altitude(3000).data);
    EXPECT_EQ(table.size(), 3u);
}

// B00000 and 00ABCD have a position and are 5 and 6 s past their first message, so they qualify.
// C00000 is 0 s past and is held. Lines come out in address order, 00ABCD first, although B00000
// was updated first.
TEST_F(FatsvTableTest, TimerWritesEveryAircraftInAddressOrder) {
    LogCapture log;
    table.update(Decoded(0xB00000, kStart).position(1, 2).data);
    table.update(Decoded(0x00ABCD, kStart).position(3, 4).data);
    table.update(Decoded(0xC00000, kStart).position(5, 6).data);
    table.update(Decoded(0xB00000, kStart + 5).data);
    table.update(Decoded(0x00ABCD, kStart + 6).data);
    table.startTimer();
    ASSERT_TRUE(runUntil(io, [&] { return lines.size() >= 2; }));
    EXPECT_EQ(lines[0], "clock\t1609632006\thexid\tABCD\tlat\t3.00000\tlon\t4.00000\n");
    EXPECT_EQ(lines[1], "clock\t1609632005\thexid\tB00000\tlat\t1.00000\tlon\t2.00000\n");
    EXPECT_EQ(table.find(0xB00000)->lastEmit, kStart + 100);  // the time of writing

    // The next pass finds nothing new; the period goes on until stopped.
    const size_t written = lines.size();
    // C00000 is now 30 s past its first message and goes out. The other two were stamped kStart +
    // 100, later than their last update, so the pass adds exactly one line.
    table.update(Decoded(0xC00000, kStart + 30).data);
    ASSERT_TRUE(runUntil(io, [&] { return lines.size() > written; }));
    EXPECT_EQ(lines.back(), "clock\t1609632030\thexid\tC00000\tlat\t5.00000\tlon\t6.00000\n");
    EXPECT_EQ(lines.size(), 3u);

    table.stopTimer();
    // The stop is handled through the io loop. Once its log line appears, no handler remains, so
    // poll finds the context out of work.
    ASSERT_TRUE(runUntil(io, [&] { return log.count("FATSV Timer stop") == 1; }));
    io.restart();
    io.poll();
    EXPECT_TRUE(io.stopped());  // nothing armed again
}

// The sink reaches the hub, the sessions and the logger: the table's lock must
// be free by then. A sink that comes back into the table would hang otherwise.
TEST(FatsvTableLifeTest, HandsItsLinesOnAfterReleasingItsLock) {
    boost::asio::io_context io;
    // Set only after construction, because the sink lambda is built before the table exists. It is
    // read only when the sink runs, after startTimer.
    FatsvTable* self = nullptr;
    int lines = 0;
    FatsvTable table(
        io,
        [&](const std::string&) {
            ++lines;
            // Re-enters the table from inside the sink, adding a second aircraft.
            self->update(Decoded(0xA00002, kStart + 6).data);
        },
        [] { return atSecond(kStart + 100); }, std::chrono::milliseconds(1));
    self = &table;
    table.update(Decoded(0xA00001, kStart).position(1, 2).data);
    table.update(Decoded(0xA00001, kStart + 5).data);
    table.startTimer();
    runUntil(io, [&] { return lines != 0; });
    // The record created inside the sink has no time past its first message and writes nothing, so
    // the count stays at one while the table holds two.
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(table.size(), 2u);
    table.stopTimer();
}

TEST(FatsvTableLifeTest, PendingPeriodOfADestroyedTableTouchesNothing) {
    boost::asio::io_context io;
    int lines = 0;
    {
        // The two-argument constructor uses the table's own clock and period. The table leaves
        // scope with its first period still armed.
        FatsvTable table(io, [&](const std::string&) { ++lines; });
        table.startTimer();
    }
    // Running afterwards must not reach the sink, and the context must run out of work instead of
    // being re-armed.
    io.run_for(std::chrono::milliseconds(100));
    EXPECT_EQ(lines, 0);
    EXPECT_TRUE(io.stopped());
}

/*
 * Tests DuplicateFilter. For each address it keeps a record of the message count, when the address
 * was first and last heard, and its callsign and squawk. It drops a message from an address whose
 * twin record is heard at least as often, when the two share a callsign or a squawk. A default
 * filter passes everything and keeps nothing, while setThreshold makes it keep records. Messages
 * with DF 17 to 19 always pass and touch no record. Each new receive second also purges records by
 * age.
 */
#include "routing/DuplicateFilter.h"

#include "codec/ModesData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// This is the base receive second, and the purge cases move away from it by offsets.
constexpr uint32_t kStart = 1700000000;
constexpr uint32_t kAircraft = 0x4840D6;
constexpr uint32_t kTwin = 0x4840D7;  // the lowest bit flipped

// A decoded reply; an empty callsign or a negative squawk leaves the field out.
ModesData reply(uint32_t address, uint32_t second, const std::string& callsign, int32_t squawk, int df = 20) {
    ModesData data;
    data.df = df;
    data.address = address;
    data.receiveTime = int32_t(second);
    if (!callsign.empty()) {
        data.callsign = callsign;
        data.set(FieldCallsign);
    }
    if (squawk >= 0) {
        data.squawk = squawk;
        data.set(FieldSquawk);
    }
    return data;
}

TEST(DuplicateFilterTest, OffPassesEverythingAndKeepsNothing) {
    DuplicateFilter filter;
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(filter.check(reply(kAircraft, kStart + i, "KLM1023", 0x1234)));
        EXPECT_TRUE(filter.check(reply(kTwin, kStart + i, "KLM1023", 0x1234)));
    }
    EXPECT_TRUE(filter.records().empty());
}

TEST(DuplicateFilterTest, TheTwinHeardLessOftenIsDropped) {
    struct Side {
        const char* callsign;
        int32_t squawk;
    };
    struct Case {
        const char* name;
        Side aircraft;
        Side twin;
        int aircraftMessages;
        int twinMessages;
        const char* twinVerdicts;  // '+' passes, '-' dropped
        bool aircraftNext;         // the verdict of one more aircraft message
    };
    // The twin's count rises even when its message is dropped. In "the twin overtakes", the twin
    // is 1 against 2 and dropped, then 2 against 2 and dropped by the tie, then 3 and 4 against 2
    // and passed. The next aircraft message is then 3 against 4 and dropped.
    const Case cases[] = {
        {"same callsign, 10 against 3", {"KLM1023", -1}, {"KLM1023", -1}, 10, 3, "---", true},
        {"same callsign, 3 against 3: the tie drops the twin", {"KLM1023", -1}, {"KLM1023", -1}, 3, 3, "---", true},
        {"same callsign, the twin overtakes", {"KLM1023", -1}, {"KLM1023", -1}, 2, 4, "--++", false},
        {"callsigns differ, no squawk", {"KLM1023", -1}, {"KLM1024", -1}, 10, 3, "+++", true},
        {"callsigns differ, squawks differ", {"KLM1023", 0x1234}, {"KLM1024", 0x1235}, 10, 3, "+++", true},
        {"callsigns differ, same squawk", {"KLM1023", 0x1234}, {"KLM1024", 0x1234}, 10, 3, "---", true},
        {"same callsign, squawks differ", {"KLM1023", 0x1234}, {"KLM1023", 0x7000}, 10, 3, "---", true},
        {"only one has a callsign, same squawk", {"KLM1023", 0x1234}, {"", 0x1234}, 10, 3, "---", true},
        {"nothing shared", {"KLM1023", -1}, {"", 0x1234}, 10, 3, "+++", true},
        {"callsign compared exactly", {"KLM1023", -1}, {"klm1023", -1}, 10, 3, "+++", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DuplicateFilter filter;
        // Any threshold turns the filter on. A threshold of 1 keeps these cases clear of the
        // purge, which also works from the threshold.
        filter.setThreshold(1);
        for (int i = 0; i < c.aircraftMessages; ++i) {
            EXPECT_TRUE(filter.check(reply(kAircraft, kStart, c.aircraft.callsign, c.aircraft.squawk)))
                << "no twin yet";
        }
        std::string verdicts;
        for (int i = 0; i < c.twinMessages; ++i) {
            verdicts += filter.check(reply(kTwin, kStart, c.twin.callsign, c.twin.squawk)) ? '+' : '-';
        }
        EXPECT_EQ(verdicts, c.twinVerdicts);
        // This message carries no callsign or squawk, so its verdict rests on the fields already
        // stored in the two records.
        EXPECT_EQ(filter.check(reply(kAircraft, kStart, "", -1)), c.aircraftNext) << "the fields stay with the record";
    }
}

// The tie rule holds for the first-heard address too. After 2 aircraft and 3 twin messages, the
// next aircraft message makes 3 against 3 and is dropped.
TEST(DuplicateFilterTest, TieDropsTheMessageBeingChecked) {
    DuplicateFilter filter;
    filter.setThreshold(1);
    filter.check(reply(kAircraft, kStart, "KLM1023", -1));
    filter.check(reply(kAircraft, kStart, "KLM1023", -1));
    for (int i = 0; i < 3; ++i) filter.check(reply(kTwin, kStart, "KLM1023", -1));
    EXPECT_FALSE(filter.check(reply(kAircraft, kStart, "", -1)));  // 3 against 3
    EXPECT_TRUE(filter.check(reply(kAircraft, kStart, "", -1)));   // 4 against 3
}

// DF 17 to 19 pass even from the twin, create no record and, from a recorded address, add neither
// count nor fields.
TEST(DuplicateFilterTest, ExtendedSquittersNeitherMakeNorChangeRecords) {
    DuplicateFilter filter;
    filter.setThreshold(1);
    for (int df : {17, 18, 19}) {
        EXPECT_TRUE(filter.check(reply(kTwin, kStart, "KLM1023", 0x1234, df)));
    }
    EXPECT_TRUE(filter.records().empty());
    filter.check(reply(kAircraft, kStart, "", -1));
    for (int df : {17, 18, 19}) filter.check(reply(kAircraft, kStart + 1, "KLM1023", 0x1234, df));
    const auto& record = filter.records().at(kAircraft);
    EXPECT_EQ(record.messageCount, 1u);
    EXPECT_FALSE(record.hasCallsign);
    EXPECT_FALSE(record.hasSquawk);
}

// The purge runs from check, once per new receive second.
TEST(DuplicateFilterTest, RareRecordsGoAfterAMinuteAndIdleOnesAfterTenMinutes) {
    struct Case {
        const char* name;
        int messages;
        uint32_t lastOffset;
        uint32_t checkOffset;
        bool kept;
    };
    // Records below the threshold go once first heard more than 60 s ago. Records that reached it
    // go once last heard more than 600 s ago. For example, last heard at 30 and checked at 630 is
    // kept, while 631 purges it. A check an hour earlier than the last message also purges, while
    // one second earlier does not.
    const Case cases[] = {
        {"rare, a minute old", 4, 0, 60, true},
        {"rare, past a minute", 4, 0, 61, false},
        {"rare, heard lately but first seen past a minute", 4, 50, 61, false},
        {"reached the threshold, past a minute", 5, 0, 61, true},
        {"reached the threshold, idle ten minutes", 5, 30, 630, true},
        {"reached the threshold, idle past ten minutes", 5, 30, 631, false},
        {"clock set back an hour", 5, 30, uint32_t(-3600), false},
        {"clock set back a second", 5, 30, 29, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DuplicateFilter filter;
        filter.setThreshold(5);
        for (int i = 0; i < c.messages; ++i) {
            // Only the last message carries lastOffset. The others are at kStart, so the record is
            // first heard at kStart.
            const uint32_t offset = i + 1 == c.messages ? c.lastOffset : 0;
            filter.check(reply(kAircraft, kStart + offset, "", -1));
        }
        // A message from another address at a new receive second triggers the purge without adding
        // to the aircraft's record.
        filter.check(reply(0x3C6586, kStart + c.checkOffset, "", -1));
        EXPECT_EQ(filter.records().count(kAircraft), c.kept ? 1u : 0u);
    }
}

}  // namespace

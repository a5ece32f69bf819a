#include "routing/GlobesTable.h"

#include "routing/GlobesTestSupport.h"

#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>

namespace {

const std::string kStation = "XY1";

boost::shared_ptr<ModesData> reply(uint32_t address, int32_t time) {
    auto d = boost::make_shared<ModesData>();
    d->df = 11;
    d->address = address;
    d->ca = 5;
    d->set(FieldCa);
    d->receiveTime = time;
    return d;
}

struct GlobesTableTest : ::testing::Test {
    int32_t now = kGlobesT0;
    GlobesTable table{[this] { return std::chrono::system_clock::from_time_t(now); }};

    std::vector<std::vector<std::string>> dumpedLines() {
        std::vector<std::vector<std::string>> lines;
        std::istringstream text(table.dump(kStation));
        std::string line;
        while (std::getline(text, line)) lines.push_back(globesColumns(line + "\n"));
        return lines;
    }
};

}  // namespace

TEST_F(GlobesTableTest, DumpsOneLinePerAircraftInAddressOrder) {
    EXPECT_EQ(table.dump(kStation), "");
    table.update(reply(0xABCDEF, now - 5));
    table.update(reply(0x000001, now - 4));
    table.update(reply(0x4CA123, now - 3));
    table.update(reply(0x000001, now - 1));
    const auto lines = dumpedLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0][0], "000001");
    EXPECT_EQ(lines[0][62], "1");
    EXPECT_EQ(lines[1][0], "4CA123");
    EXPECT_EQ(lines[2][0], "ABCDEF");
    EXPECT_EQ(lines[2][82], "55");
    EXPECT_EQ(lines[2][83], kStation);
}

TEST_F(GlobesTableTest, AircraftLeaveSixtySecondsAfterTheirLastMessage) {
    table.update(reply(0x000001, now - 60));
    table.update(reply(0x000002, now - 59));
    const auto lines = dumpedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][0], "000002");
    EXPECT_EQ(lines[0][82], "1");
    // A message of another aircraft expires the table too.
    table.update(reply(0x000003, now + 1));
    EXPECT_EQ(table.size(), 1u);
}

// Many aircraft at random addresses, so that some share a home slot; every
// other one expires, then all are heard again: each survivor is still found as
// itself through the removals around it.
TEST_F(GlobesTableTest, ExpiredAircraftHeardAgainAndTheOthersKeepTheirOwnRecords) {
    std::mt19937 random(7);
    std::map<std::string, uint32_t> index;  // by the line's address column
    std::vector<uint32_t> addresses;
    while (addresses.size() < 200) {
        const uint32_t address = random() & 0xFFFFFF;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06X", address);
        if (index.emplace(hex, uint32_t(addresses.size())).second) addresses.push_back(address);
    }
    // Nothing expires until the table is written: then every other aircraft at once.
    const auto age = [](uint32_t i) { return i % 2 == 0 ? 70 : int32_t(59 - i % 40); };
    for (uint32_t i = 0; i < addresses.size(); ++i) table.update(reply(addresses[i], now - age(i)));
    EXPECT_EQ(dumpedLines().size(), addresses.size() / 2);
    // Every aircraft heard again, the survivors as old as they were.
    for (uint32_t i = 0; i < addresses.size(); ++i) table.update(reply(addresses[i], i % 2 == 0 ? now : now - age(i)));
    const auto lines = dumpedLines();
    ASSERT_EQ(lines.size(), addresses.size());
    for (const auto& line : lines) {
        SCOPED_TRACE(line[0]);
        const uint32_t i = index.at(line[0]);
        EXPECT_EQ(line[62], std::to_string(i % 2 == 0 ? 0 : age(i)));
    }
}

TEST_F(GlobesTableTest, AClockSteppedBackEmptiesNothing) {
    table.update(reply(0x000001, now));
    table.update(reply(0x000002, now - 30));
    now -= 1;
    const auto lines = dumpedLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][62], "0");
    EXPECT_EQ(lines[0][82], "60");
    EXPECT_EQ(lines[1][62], "29");
    // A message stamped before the others does not expire them either.
    table.update(reply(0x000003, kGlobesT0 - 40));
    EXPECT_EQ(table.size(), 3u);
}

#include "routing/ModesFilter.h"

#include "codec/Crc.h"
#include "codec/ModesData.h"
#include "core/RunUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kStart = 1700000000;  // November 2023
constexpr uint32_t kHours3 = 3 * 3600;
constexpr uint32_t kGermany = 0x3C6586;
constexpr uint32_t kGermany2 = 0x3C6DD4;
constexpr uint32_t kEgypt = 0x010090;

// The header that the hub fills before the filter runs: the residual only for
// frames whose address is in the clear.
ModesData header(int df, uint32_t address, uint32_t second, int32_t residual = 0) {
    ModesData data;
    data.df = df;
    data.address = address;
    data.receiveTime = int32_t(second);
    if (df == 11 || (df >= 17 && df <= 19)) {
        data.set(FieldCrcResidual);
        data.crcResidual = residual;
    }
    return data;
}

class ModesFilterTest : public ::testing::Test {
protected:
    // Sweeps every millisecond when a test runs the event loop; the clock
    // stays where the test puts it.
    void remake(std::chrono::milliseconds period = 1ms) {
        filter.reset();
        filter = std::make_unique<ModesFilter>(
            io,
            [this] {
                ++clockReads;
                return std::chrono::system_clock::from_time_t(std::time_t(now));
            },
            period);
    }

    bool check(int df, uint32_t address, uint32_t second, int32_t residual = 0) {
        return filter->check(header(df, address, second, residual));
    }

    // Six extended squitters in one second: confirmed with the default count.
    void confirm(uint32_t address, uint32_t second) {
        for (int i = 0; i < 6; ++i) check(17, address, second);
        ASSERT_TRUE(filter->tracked().find(address) != nullptr);
    }

    // Runs the event loop until each of the three maps has swept once.
    void sweepAll() {
        const int target = clockReads + 3;
        runUntil(io, [&] { return clockReads >= target; });
        ASSERT_EQ(clockReads, target);
    }

    size_t pendingTimes(const ExpiringAddressMap<ModesFilter::TimeList>& map, uint32_t address) const {
        const auto* entry = map.find(address);
        return entry ? entry->value.size() : 0;
    }
    bool inMap(const ExpiringAddressMap<ModesFilter::TimeList>& map, uint32_t address) const {
        return map.find(address) != nullptr;
    }
    bool isTracked(uint32_t address) const { return filter->tracked().find(address) != nullptr; }

    boost::asio::io_context io;
    uint32_t now = kStart;
    int clockReads = 0;
    std::unique_ptr<ModesFilter> filter;

    void SetUp() override { remake(1h); }
};

TEST_F(ModesFilterTest, CountsConfirmAnAddressWithinItsWindow) {
    struct Case {
        const char* name;
        int df;
        uint32_t count;
        uint32_t seconds;
        std::vector<uint32_t> offsets;  // receive times after kStart
        const char* verdicts;           // '+' passes, '-' dropped
    };
    const Case cases[] = {
        {"defaults: the sixth confirms, then every frame passes", 17, 6, 60, {0, 1, 2, 3, 4, 5, 6}, "-----++"},
        {"six frames in one second", 17, 6, 60, {0, 0, 0, 0, 0, 0}, "-----+"},
        {"the first of six is exactly the window old", 17, 6, 60, {0, 12, 24, 36, 48, 60}, "-----+"},
        {"the first of six has left the window", 17, 6, 60, {0, 12, 24, 36, 48, 61}, "------"},
        {"one frame confirms", 17, 1, 1, {0}, "+"},
        {"DF 18 counts like DF 17", 18, 2, 5, {0, 5}, "-+"},
        {"DF 19 counts like DF 17", 19, 2, 5, {0, 6}, "--"},
        {"DF 11 uses the ADS-B count", 11, 3, 5, {0, 2, 4}, "--+"},
        {"a frame older than one counted is dropped uncounted", 17, 6, 60, {0, 1, 2, 3, 2, 4, 5}, "------+"},
        {"overlaid replies counted by valid-modes 3:5", 4, 3, 5, {0, 1, 2, 3}, "--++"},
        {"overlaid replies spread past the window", 20, 3, 5, {0, 3, 6, 12, 13}, "-----"},
        {"overlaid replies, oldest drops out of the window", 21, 3, 5, {0, 3, 6, 7}, "---+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remake(1h);
        const bool clear = c.df == 11 || (c.df >= 17 && c.df <= 19);
        if (clear) {
            filter->setAdsbValidation(c.count, c.seconds);
        } else {
            filter->setModesValidation(c.count, c.seconds);
        }
        std::string verdicts;
        for (uint32_t offset : c.offsets) verdicts += check(c.df, kGermany, kStart + offset) ? '+' : '-';
        EXPECT_EQ(verdicts, c.verdicts);
        // A pending list never holds more than count - 1 times.
        EXPECT_LT(pendingTimes(clear ? filter->adsbPending() : filter->modesPending(), kGermany), c.count);
    }
}

TEST_F(ModesFilterTest, OverlaidRepliesPassOnlyForConfirmedAddresses) {
    EXPECT_FALSE(check(4, kGermany, kStart)) << "never seen in the clear";
    confirm(kGermany, kStart);
    // clang-format off
    struct Case { int df; int32_t residual; bool passes; };
    const Case cases[] = {
        {0, 0, true}, {4, 0, true}, {5, 0, true}, {11, 0, true}, {16, 0, true}, {20, 0, true},
        {21, 0, true}, {24, 0, true}, {17, 0, true}, {18, 0, true}, {19, 0, true},
        {17, 0x1234, false},  // a squitter whose parity does not check, even for a known address
        {19, 1, false},
        {1, 0, false}, {2, 0, false}, {3, 0, false}, {6, 0, false}, {7, 0, false}, {8, 0, false},
        {9, 0, false}, {10, 0, false}, {12, 0, false}, {15, 0, false}, {22, 0, false}, {23, 0, false},
        {25, 0, false}, {31, 0, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE("DF " + std::to_string(c.df));
        EXPECT_EQ(check(c.df, kGermany, kStart + 1, c.residual), c.passes);
        EXPECT_FALSE(check(c.df, kGermany2, kStart + 1, c.residual));
    }
    // A squitter without the residual (never so from the hub) is not trusted.
    ModesData bare = header(17, kGermany, kStart + 1);
    bare.presence2 = 0;
    EXPECT_FALSE(filter->check(bare));
}

TEST_F(ModesFilterTest, ClearAddressesAndOverlaidAddressesAreCountedApart) {
    filter->setModesValidation(3, 5);
    EXPECT_FALSE(check(11, kGermany, kStart));
    EXPECT_FALSE(check(11, kGermany, kStart));
    EXPECT_EQ(pendingTimes(filter->adsbPending(), kGermany), 2u);
    EXPECT_FALSE(inMap(filter->modesPending(), kGermany));
    EXPECT_FALSE(check(11, kGermany, kStart)) << "DF 11 needs the ADS-B count of 6";

    EXPECT_FALSE(check(4, kGermany2, kStart));
    EXPECT_FALSE(check(11, kGermany2, kStart));
    EXPECT_EQ(pendingTimes(filter->modesPending(), kGermany2), 1u);
    EXPECT_EQ(pendingTimes(filter->adsbPending(), kGermany2), 1u);
    EXPECT_FALSE(check(5, kGermany2, kStart + 1));
    // The third overlaid reply confirms; the address leaves both pending maps.
    EXPECT_TRUE(check(20, kGermany2, kStart + 2));
    EXPECT_FALSE(inMap(filter->modesPending(), kGermany2));
    EXPECT_FALSE(inMap(filter->adsbPending(), kGermany2));
    EXPECT_TRUE(isTracked(kGermany2));
}

TEST_F(ModesFilterTest, CountryBlocks) {
    struct Case {
        int df;
        uint32_t address;
        bool reject;
        bool counted;
    };
    const Case cases[] = {
        {17, 0x000001, true, false},  // in no block
        {17, 0x000001, false, true},  // filter-nocountry
        {17, 0x004000, true, true},   // first address of Zimbabwe
        {17, 0x0043FF, true, true},   // last address of Zimbabwe
        {17, 0x004400, true, false}, {17, 0xFFFFFF, true, false}, {17, 0xFFFFFF, false, true},
        {11, 0x908686, true, false}, {4, 0x000001, true, false},  {4, 0x000001, false, true},
        {4, kGermany, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.df) + " " + std::to_string(c.address) + (c.reject ? " reject" : " nocountry"));
        remake(1h);
        filter->setRejectUnassigned(c.reject);
        filter->setAdsbValidation(2, 60);
        filter->setModesValidation(2, 5);
        const auto& pending = c.df == 4 ? filter->modesPending() : filter->adsbPending();
        EXPECT_FALSE(check(c.df, c.address, kStart));
        EXPECT_EQ(inMap(pending, c.address), c.counted) << "a refused address leaves no trace";
        EXPECT_EQ(check(c.df, c.address, kStart + 1), c.counted);
        EXPECT_EQ(isTracked(c.address), c.counted);
    }
}

TEST_F(ModesFilterTest, ConfirmedAddressExpiresAfterSilence) {
    struct Case {
        uint32_t expire;
        uint32_t gap;
        bool tracked;
    };
    const Case cases[] = {{20, 19, true}, {20, 20, false}, {20, 600, false}, {30, 29, true}, {30, 30, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("expire " + std::to_string(c.expire) + " gap " + std::to_string(c.gap));
        remake(1h);
        filter->setExpire(c.expire);
        confirm(kGermany, kStart);
        // Every accepted frame restarts the silence.
        EXPECT_TRUE(check(4, kGermany, kStart + c.expire - 1));
        const uint32_t later = kStart + c.expire - 1 + c.gap;
        EXPECT_EQ(check(4, kGermany, later), c.tracked);
        // After expiry the next squitter is the first of a new count.
        EXPECT_EQ(check(17, kGermany, later), c.tracked);
        EXPECT_EQ(pendingTimes(filter->adsbPending(), kGermany), c.tracked ? 0u : 1u);
    }
}

TEST_F(ModesFilterTest, AClockSteppedBackKeepsAConfirmedAddressTracked) {
    remake(1h);
    confirm(kGermany, kStart);
    EXPECT_TRUE(check(4, kGermany, kStart - 1));
    EXPECT_TRUE(check(17, kGermany, kStart - 2));
}

TEST_F(ModesFilterTest, SweepsForgetEntriesAfterTheirWindows) {
    remake();
    filter->setExpire(20);             // tracked window 20
    filter->setAdsbValidation(6, 60);  // ADS-B pending window 61
    filter->setModesValidation(3, 5);  // Mode S pending window 6
    confirm(kGermany, kStart);
    check(17, kGermany2, kStart);
    check(4, kEgypt, kStart);
    struct Step {
        uint32_t offset;
        bool tracked;
        bool adsbPending;
        bool modesPending;
    };
    const Step steps[] = {
        {0, true, true, true},    {5, true, true, true},    {6, true, true, false},    {19, true, true, false},
        {20, false, true, false}, {60, false, true, false}, {61, false, false, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE("after " + std::to_string(s.offset) + " s");
        now = kStart + s.offset;
        sweepAll();
        EXPECT_EQ(isTracked(kGermany), s.tracked);
        EXPECT_EQ(inMap(filter->adsbPending(), kGermany2), s.adsbPending);
        EXPECT_EQ(inMap(filter->modesPending(), kEgypt), s.modesPending);
    }
}

TEST_F(ModesFilterTest, ClockSetForwardAfterStartStillExpires) {
    remake();
    filter->setExpire(20);
    filter->setAdsbValidation(6, 60);
    sweepAll();
    // The receiver's clock is set three hours ahead, long after the filter was made.
    now = kStart + kHours3;
    confirm(kGermany, now);
    check(17, kGermany2, now);
    sweepAll();
    EXPECT_TRUE(isTracked(kGermany));
    now += 20;
    sweepAll();
    EXPECT_FALSE(isTracked(kGermany)) << "tracked for hours after its expiry";
    now += 41;
    sweepAll();
    EXPECT_FALSE(inMap(filter->adsbPending(), kGermany2));
}

TEST_F(ModesFilterTest, ClockSetBackKeepsCountingAndTracking) {
    remake();
    filter->setExpire(20);
    confirm(kGermany, now);
    for (int i = 0; i < 3; ++i) check(17, kGermany2, now);
    sweepAll();

    now -= kHours3;
    // Frames stamped on the new time line: an address counted before the step
    // is counted anew, not blocked until the clock catches up.
    std::string verdicts;
    for (int i = 0; i < 6; ++i) {
        verdicts += check(17, kGermany2, now) ? '+' : '-';
        sweepAll();  // the count survives the sweeps
        ++now;
    }
    EXPECT_EQ(verdicts, "-----+");
    EXPECT_FALSE(isTracked(kGermany)) << "stamped three hours ahead of the clock";
    now += 10;
    sweepAll();
    EXPECT_TRUE(isTracked(kGermany2));
    EXPECT_TRUE(check(4, kGermany2, now));
}

TEST_F(ModesFilterTest, SweepsRunFromConstructionUntilStop) {
    remake();
    sweepAll();
    sweepAll();
    filter->stop();
    const int reads = clockReads;
    io.run_for(10s);
    EXPECT_TRUE(io.stopped()) << "a sweep timer is still armed";
    EXPECT_EQ(clockReads, reads);
}

// Once cancelled, a map neither sweeps nor arms its timer again (a completion
// that was already due when it was cancelled included: see OwnedTimerTest).
TEST(ExpiringAddressMapTest, CancelEndsTheSweeps) {
    boost::asio::io_context io;
    int clockReads = 0;
    ExpiringAddressMap<int> map(
        io,
        [&clockReads] {
            ++clockReads;
            return std::chrono::system_clock::from_time_t(std::time_t(kStart + 3600));
        },
        1ms);
    map.insert(kGermany, 1, kStart);
    runUntil(io, [&] { return clockReads != 0; });
    EXPECT_EQ(clockReads, 1);
    EXPECT_EQ(map.size(), 0u);
    map.insert(kGermany, 1, kStart);
    map.cancel();
    io.run_for(10s);
    EXPECT_EQ(clockReads, 1);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_TRUE(io.stopped()) << "the timer was armed again";
}

// Recorded traffic with the default settings: replies pass once their address
// has been confirmed in the clear, and a reply with one bit in error, whose
// overlaid address is then a phantom, never does.
TEST_F(ModesFilterTest, RecordedTrafficLetsNoPhantomThrough) {
    const char* folder = std::getenv("ORVANE_TEST_DATA");
    ASSERT_NE(folder, nullptr);
    std::ifstream in(std::string(folder) + "/modes-go-example1.txt");
    ASSERT_TRUE(in);
    auto headerOf = [](const std::vector<uint8_t>& frame, uint32_t second) {
        const int df = frame[0] >> 3;
        const uint32_t residual = modesCrcResidual(frame.data(), uint32_t(frame.size()));
        const bool clear = df == 11 || (df >= 17 && df <= 19);
        const uint32_t address = clear ? uint32_t(frame[1]) << 16 | frame[2] << 8 | frame[3] : residual;
        return header(df, address, second, int32_t(residual));
    };
    int line = 0;
    int repliesPassed = 0;
    int phantomsPassed = 0;
    std::string hex;
    while (std::getline(in, hex)) {
        std::vector<uint8_t> frame;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            frame.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
        const uint32_t second = kStart + uint32_t(line++ / 20);  // 20 frames a second
        const ModesData data = headerOf(frame, second);
        if (data.df >= 17 && data.df <= 19 && data.crcResidual != 0) continue;  // the hub's parity check
        const bool passed = filter->check(data);
        if (data.df == 11 || data.df >= 17) continue;
        repliesPassed += passed;
        if (passed) {
            frame[1] ^= 0x01;
            phantomsPassed += filter->check(headerOf(frame, second));
        }
    }
    EXPECT_GT(repliesPassed, 100);
    EXPECT_EQ(phantomsPassed, 0);
    EXPECT_FALSE(isTracked(0xF143C8)) << "one DF 18 frame confirms nothing";
}

}  // namespace

#include "web/ReplyCache.h"

#include <gtest/gtest.h>

namespace {

class ReplyCacheTest : public ::testing::Test {
protected:
    uint32_t now = 1000000;
    ReplyCache cache{[this] { return std::chrono::system_clock::time_point(std::chrono::seconds(now)); }};
};

TEST_F(ReplyCacheTest, KeepsAnEntryUntilTheFirstPassAtOrAfterItsLifetime) {
    cache.put("AIRPORTEGLL", "metar", 600, false);
    now += 580;  // a pass runs here and keeps it
    EXPECT_EQ(cache.get("AIRPORTEGLL"), "metar");
    now += 20;  // T + 600: no pass within 30 s of the last one
    EXPECT_EQ(cache.get("AIRPORTEGLL"), "metar");
    now += 10;  // the next pass removes it
    EXPECT_EQ(cache.get("AIRPORTEGLL"), "");
}

TEST_F(ReplyCacheTest, RenewsASlidingEntryOnlyWhileItHasAValue) {
    cache.putSliding("EGLL", "{\"a\":1}");
    cache.putSliding("LHR", "");
    for (int i = 0; i < 100; ++i) {
        now += 300;
        ASSERT_EQ(cache.get("EGLL"), "{\"a\":1}") << i;
        cache.get("LHR");
    }
    // 30000 s later the empty one is gone, and so would a non-sliding one be.
    cache.put("LHR", "back", 600, false);
    EXPECT_EQ(cache.get("LHR"), "back");
}

TEST_F(ReplyCacheTest, APutReplacesValueTimeLifetimeAndSliding) {
    cache.putSliding("4CA1F2", "{\"photo\":1}");
    cache.put("4CA1F2", "", 600, false);
    EXPECT_EQ(cache.get("4CA1F2"), "");
    cache.put("4CA1F2", "plain", 60, false);
    now += 59;
    EXPECT_EQ(cache.get("4CA1F2"), "plain");  // no renewal: not sliding
    now += 30;
    EXPECT_EQ(cache.get("4CA1F2"), "");
}

TEST_F(ReplyCacheTest, KeysDifferInLetterCase) {
    cache.put("egll", "lower", 600, false);
    EXPECT_EQ(cache.get("EGLL"), "");
    EXPECT_EQ(cache.get("egll"), "lower");
}

TEST_F(ReplyCacheTest, DropsEntriesFromTheFutureWhenTheClockGoesBack) {
    cache.put("EGLL", "later", 21600, true);
    now -= 3600;
    EXPECT_EQ(cache.get("EGLL"), "");
}

TEST_F(ReplyCacheTest, AgesWrapAroundTheEndOf32Bits) {
    now = 0xFFFFFF00u;
    cache.put("KJFK", "wrapped", 600, false);
    now += 0x200;  // past zero: 512 s old
    EXPECT_EQ(cache.get("KJFK"), "wrapped");
    now += 100;
    EXPECT_EQ(cache.get("KJFK"), "");
}

}  // namespace

#include "web/ReplyCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Made-up airport codes with answers of megabytes: the default bound holds
// 64 MiB, the entries used last.
TEST_F(ReplyCacheTest, KeepsAtMostItsBytesWithTheDefaultBound) {
    const std::string answer(4 * 1024 * 1024, 'm');
    for (int n = 0; n < 40; ++n) {
        cache.put("AIRPORTX" + std::to_string(n), answer, 600, false);
    }
    EXPECT_EQ(cache.get("AIRPORTX0"), "");
    EXPECT_EQ(cache.get("AIRPORTX39"), answer);
    EXPECT_LE(cache.bytes(), ReplyCache::kMaxCachedBytes);
    EXPECT_EQ(cache.size(), ReplyCache::kMaxCachedBytes / (answer.size() + 10));
}

// A small cache of 100 bytes (keys and values) and 3 entries.
TEST_F(ReplyCacheTest, TheLeastRecentlyUsedLeaveFirst) {
    struct Step {
        const char* key;
        size_t valueBytes;  // a put of so many bytes; 0: a get
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* kept;  // the keys left, each one letter
    };
    const Case cases[] = {
        {"by entries", {{"A", 10}, {"B", 10}, {"C", 10}, {"D", 10}}, "BCD"},
        {"a get is a use", {{"A", 10}, {"B", 10}, {"C", 10}, {"A", 0}, {"D", 10}}, "ACD"},
        {"a put is a use", {{"A", 10}, {"B", 10}, {"C", 10}, {"A", 5}, {"D", 10}}, "ACD"},
        {"by bytes", {{"A", 40}, {"B", 40}, {"C", 40}}, "BC"},
        {"by bytes, several leave", {{"A", 30}, {"B", 30}, {"C", 30}, {"D", 90}}, "D"},
        {"a replaced value frees its bytes", {{"A", 60}, {"B", 10}, {"A", 10}, {"C", 60}}, "ABC"},
        {"too large is not kept and removes the old value", {{"A", 10}, {"B", 10}, {"B", 100}}, "A"},
        {"exactly the bound is kept", {{"A", 10}, {"B", 99}}, "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyCache small([this] { return std::chrono::system_clock::time_point(std::chrono::seconds(now)); }, 100, 3);
        for (const Step& step : c.steps) {
            if (step.valueBytes == 0) {
                small.get(step.key);
            } else {
                small.put(step.key, std::string(step.valueBytes, 'v'), 600, false);
            }
        }
        std::string kept;
        size_t bytes = 0;
        for (const char* key : {"A", "B", "C", "D"}) {
            const std::string value = small.get(key);
            if (!value.empty()) {
                kept += key;
                bytes += 1 + value.size();
            }
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(small.size(), kept.size());
        EXPECT_EQ(small.bytes(), bytes);
    }
}

}  // namespace

/*
 * Checks TimedValue's epoch bookkeeping. set reports and records a change only when the value
 * differs or a stale mark is pending. markStale records an epoch once a value has aged, and the
 * Since queries compare a client's last epoch with the recorded ones. It also checks that float
 * items of an ItemMap treat a last-place difference as no change, and that out-of-range key and
 * map lookups give an empty string or nullptr.
 */
#include "tracking/DbRecordMap.h"
#include "tracking/ItemMap.h"
#include "tracking/TimedValue.h"

#include <gtest/gtest.h>

TEST(TimedValueTest, OnlyARealChangeTakesANewEpoch) {
    TimedValue<int32_t> v;
    EXPECT_FALSE(v.hasValue());
    EXPECT_TRUE(v.set(5, 10, 100));
    // The same value returns false and keeps epoch 10, yet updatedTime still moves to 101.
    EXPECT_FALSE(v.set(5, 11, 101));
    EXPECT_EQ(v.changedEpoch(), 10u);
    EXPECT_EQ(v.updatedTime, 101u);

    // Stale, the same value again counts as a change and clears the stale mark.
    v.markStale(20, 200);
    EXPECT_EQ(v.staleEpoch(), 20u);
    EXPECT_TRUE(v.set(5, 21, 201));
    EXPECT_EQ(v.changedEpoch(), 21u);
    EXPECT_EQ(v.staleEpoch(), 0u);
}

TEST(TimedValueTest, EpochAndAgeBoundaries) {
    TimedValue<int32_t> v;
    v.set(1, 10, 100);
    struct Case {
        uint64_t client;
        uint32_t now;
        bool changed;
    };
    // Set at epoch 10 and time 100: a client at epoch 9 sees the change at age 30 (now 130) but
    // not at age 31, and a client already at epoch 10 never sees it.
    const Case cases[] = {
        {9, 130, true}, {9, 131, false}, {10, 100, false},
        {0, 0, true},   {9, 50, true},  // the clock stepped back: the age is 0, not four billion seconds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.client) + " at " + std::to_string(c.now));
        EXPECT_EQ(v.isChangedSince(c.client, c.now), c.changed);
    }
    // Without the age bound, the epoch comparison alone decides.
    EXPECT_TRUE(v.isChangedSinceAnyAge(9));

    // Ages 30 and 0 leave no mark; the first mark comes at age 31, where isChangedSince stopped
    // reporting the change.
    v.markStale(40, 130);
    EXPECT_EQ(v.staleEpoch(), 0u);
    v.markStale(40, 50);
    EXPECT_EQ(v.staleEpoch(), 0u);
    v.markStale(41, 131);
    v.markStale(42, 200);  // the first mark holds
    EXPECT_EQ(v.staleEpoch(), 41u);
    EXPECT_TRUE(v.isStaleSince(40));
    EXPECT_FALSE(v.isStaleSince(41));  // the client holds the reply of epoch 41 that cancelled it

    TimedText country;
    country.set("Italy", 3, 0);  // time 0: never goes stale
    country.markStale(50, 100000);
    EXPECT_EQ(country.staleEpoch(), 0u);
}

TEST(TimedValueTest, EpochsGoPastThirtyTwoBits) {
    const uint64_t late = (uint64_t(1) << 32) + 5;
    TimedValue<bool> v;
    v.set(true, late, 100);
    EXPECT_TRUE(v.isChangedSince(late - 1, 100));
    EXPECT_FALSE(v.isChangedSince(late, 100));
    // uint32_t(late) is 5, so this epoch equals late itself: the comparison keeps all 64 bits.
    EXPECT_FALSE(v.isChangedSince(uint32_t(late) + (uint64_t(1) << 32), 100));
}

TEST(TimedValueTest, FloatItemsIgnoreTheLastPlace) {
    ItemMap items;
    Item* temperature = items.get(ItemTemp);
    ASSERT_NE(temperature, nullptr);
    EXPECT_EQ(temperature->kind, ItemKind::Float);
    ItemValue v;
    v.real = 1000.0f;
    EXPECT_TRUE(temperature->set(v, 1, 10));
    v.real = 1000.00006f;
    // Float spacing near 1000 is 2^-14, so 1000.00006f is one step above 1000.0f; 1000.001f is
    // about sixteen steps away and counts as a change.
    EXPECT_FALSE(temperature->set(v, 2, 11));
    v.real = 1000.001f;
    EXPECT_TRUE(temperature->set(v, 3, 12));
    EXPECT_EQ(temperature->timed.changedEpoch(), 3u);
}

TEST(TimedValueTest, KeysOfFieldsAndItems) {
    EXPECT_STREQ(dbFieldKey(DbModeSCountry), "MC");
    EXPECT_STREQ(dbFieldKey(DbSilhouetteUrl), "SURL");
    EXPECT_STREQ(itemKey(ItemCat), "CAT");
    EXPECT_STREQ(itemKey(ItemIis), "IIS");
    EXPECT_STREQ(itemKey(ItemHmi), "HMI");
    EXPECT_EQ(itemKind(ItemTcasR), ItemKind::Bool);
    for (int bad : {-1, 57, 1000}) EXPECT_STREQ(itemKey(bad), "") << bad;
    for (int bad : {-1, 22, 1000}) EXPECT_STREQ(dbFieldKey(bad), "") << bad;
    ItemMap items;
    EXPECT_EQ(items.get(ItemCount), nullptr);
    DbRecordMap fields;
    EXPECT_EQ(fields.get(DbFieldCount), nullptr);
}

#include "tracking/AddressSet.h"

#include <gtest/gtest.h>

TEST(AddressSetTest, HoldsEachAddressOnceAndGivesEveryOneBackInTurns) {
    AddressSet set;
    for (uint32_t address : {0x000040u, 0x4CA123u, 0xFFFFFFu, 0x00003Fu}) EXPECT_TRUE(set.insert(address));
    EXPECT_FALSE(set.insert(0x4CA123));
    EXPECT_TRUE(set.contains(0xFFFFFF));
    EXPECT_FALSE(set.contains(0x4CA124));
    EXPECT_EQ(set.size(), 4u);

    EXPECT_EQ(set.take(2), (std::vector<uint32_t>{0x00003F, 0x000040}));
    // Added behind the point the takes have reached: its turn comes after
    // the addresses already waiting beyond that point.
    EXPECT_TRUE(set.insert(0x000001));
    EXPECT_EQ(set.take(10), (std::vector<uint32_t>{0x4CA123, 0xFFFFFF, 0x000001}));
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains(0x4CA123));
    EXPECT_TRUE(set.take(10).empty());
    EXPECT_TRUE(set.insert(0x4CA123));  // usable again once emptied
    EXPECT_EQ(set.take(1), (std::vector<uint32_t>{0x4CA123}));
}

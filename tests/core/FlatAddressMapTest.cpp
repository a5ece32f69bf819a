#include "core/FlatAddressMap.h"

#include <gtest/gtest.h>

#include <unordered_map>

// Against a node-based map over enough addresses to grow the table many times,
// with the ends of the address range and neighbours of one block among them.
TEST(FlatAddressMapTest, HoldsWhatAMapHoldsThroughGrowthAndClear) {
    FlatAddressMap<int> flat;
    std::unordered_map<uint32_t, int> expected;
    auto insertBoth = [&](uint32_t address, int value) {
        const auto inserted = flat.tryEmplace(address, value);
        const auto reference = expected.try_emplace(address, value);
        ASSERT_EQ(inserted.second, reference.second) << address;
        ASSERT_EQ(*inserted.first, reference.first->second) << address;
        *inserted.first += 1;
        reference.first->second += 1;
    };
    for (int round = 0; round < 2; ++round) {
        for (uint32_t address : {0u, 0xFFFFFFu, 1u, 0xFFFFFEu}) insertBoth(address, int(address & 0xFF));
        for (uint32_t i = 0; i < 20000; ++i) insertBoth(0x3C0000 + i, int(i));         // one block, in order
        for (uint32_t i = 0; i < 20000; ++i) insertBoth((i * 40503u) & 0xFFFFFF, -1);  // scattered, some again
        ASSERT_EQ(flat.size(), expected.size());
        for (const auto& entry : expected) {
            const auto found = flat.tryEmplace(entry.first, 0);
            ASSERT_FALSE(found.second) << entry.first;
            ASSERT_EQ(*found.first, entry.second) << entry.first;
        }
        flat.clear();
        expected.clear();
        ASSERT_EQ(flat.size(), 0u);
    }
}

#include "core/FlatAddressMap.h"

#include <gtest/gtest.h>

#include <unordered_map>

namespace {

void expectSame(FlatAddressMap<int>& flat, const std::unordered_map<uint32_t, int>& expected) {
    ASSERT_EQ(flat.size(), expected.size());
    for (const auto& entry : expected) {
        const int* value = flat.find(entry.first);
        ASSERT_NE(value, nullptr) << entry.first;
        ASSERT_EQ(*value, entry.second) << entry.first;
    }
}

}  // namespace

// Against a node-based map, over enough addresses to grow the table many times,
// with the ends of the address range and one block's neighbours among them, and
// removals in the middle of long probe runs.
TEST(FlatAddressMapTest, HoldsWhatAMapHoldsThroughGrowthRemovalAndClear) {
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
        expectSame(flat, expected);

        for (uint32_t i = 0; i < 20000; i += 3) {
            flat.erase(0x3C0000 + i);
            expected.erase(0x3C0000 + i);
        }
        flat.erase(0x123456);  // not there
        flat.eraseIf([](uint32_t address, int value) { return value % 2 != 0 || address == 0; });
        for (auto it = expected.begin(); it != expected.end();) {
            it = it->second % 2 != 0 || it->first == 0 ? expected.erase(it) : std::next(it);
        }
        expectSame(flat, expected);
        for (uint32_t i = 0; i < 20000; ++i) {
            ASSERT_EQ(flat.find((i * 40503u) & 0xFFFFFF) != nullptr, expected.count((i * 40503u) & 0xFFFFFF) == 1);
        }

        flat.clear();
        expected.clear();
        ASSERT_EQ(flat.size(), 0u);
        ASSERT_EQ(flat.find(1), nullptr);
    }
}

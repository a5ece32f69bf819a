/*
 * Checks the item table in two ways. The web page's panel must list the same keys in the same
 * order as itemKey gives for ids 0 to ItemCount-1. An ItemMap filled in any order must hand its
 * items back in ascending id order, with the values, kinds and epochs they were set with.
 */
#include "tracking/ItemMap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The keys the page lists in its aircraft panel, in its order.
std::vector<std::string> pageItemKeys() {
    // ORVANE_SOURCE_DIR is a string literal joined to the path at compile time. If the file cannot
    // be opened the text is empty, the function returns no keys, and the comparison fails.
    std::ifstream in(ORVANE_SOURCE_DIR "/webapp/src/panel.js");
    std::stringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    const size_t begin = page.find("const ITEM_KEYS = [");
    const size_t end = page.find("];", begin);
    if (begin == std::string::npos || end == std::string::npos) return {};
    const std::string list = page.substr(begin, end - begin);
    std::vector<std::string> keys;
    // Only single-quoted keys of upper-case letters and digits are collected, so a key written
    // with other quotes or in lower case would be missed.
    const std::regex quoted("'([A-Z0-9]+)'");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), quoted); it != std::sregex_iterator(); ++it) {
        keys.push_back((*it)[1]);
    }
    return keys;
}

TEST(ItemMapTest, ThePageListsEveryItemOfTheFieldTableInItsOrder) {
    std::vector<std::string> table;
    for (int item = 0; item < ItemCount; ++item) table.push_back(itemKey(item));
    EXPECT_EQ(pageItemKeys(), table);
}

}  // namespace

TEST(ItemMapTest, ItemsMadeInAnyOrderAreWalkedInIdOrderWithTheirValues) {
    ItemMap items;
    // More items than the first allocation holds, made from the last id down.
    const int ids[] = {ItemHmi, ItemTemp, ItemTas, ItemCat2, ItemCat, ItemHdg, ItemSl};
    for (int id : ids) {
        ItemValue v;
        v.integer = id * 10;
        // Each item gets epoch id + 1, so every changed epoch is distinct and can be checked
        // below.
        ASSERT_TRUE(items.get(id)->set(v, uint64_t(id) + 1, 100));
    }
    std::vector<int> walked;
    items.forEach([&](int id, Item& item) {
        walked.push_back(id);
        EXPECT_EQ(item.kind, itemKind(id)) << id;
        EXPECT_EQ(item.timed.value.integer, id * 10) << id;
        EXPECT_EQ(item.timed.changedEpoch(), uint64_t(id) + 1) << id;
    });
    // The expected order fixes the relative ids of these seven items, the reverse of the order
    // they were created in.
    EXPECT_EQ(walked, (std::vector<int>{ItemCat, ItemCat2, ItemTas, ItemSl, ItemTemp, ItemHdg, ItemHmi}));
    EXPECT_EQ(items.find(ItemMach), nullptr);
    EXPECT_EQ(items.size(), 7u);
}

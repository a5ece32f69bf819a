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
    std::ifstream in(ORVANE_SOURCE_DIR "/webapp/src/panel.js");
    std::stringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    const size_t begin = page.find("const ITEM_KEYS = [");
    const size_t end = page.find("];", begin);
    if (begin == std::string::npos || end == std::string::npos) return {};
    const std::string list = page.substr(begin, end - begin);
    std::vector<std::string> keys;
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

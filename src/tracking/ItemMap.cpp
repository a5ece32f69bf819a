#include "tracking/ItemMap.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct ItemInfo {
    const char* key = nullptr;
    ItemKind kind = ItemKind::Int;
};

// The kind of an item follows the kind of its field.
constexpr ItemKind kItemKindOfInt = ItemKind::Int;
constexpr ItemKind kItemKindOfIdent = ItemKind::Int;
constexpr ItemKind kItemKindOfReal = ItemKind::Float;
constexpr ItemKind kItemKindOfFlag = ItemKind::Bool;

constexpr std::array<ItemInfo, ItemCount> itemTable() {
    std::array<ItemInfo, ItemCount> items{};
#define ORVANE_ITEM_INFO_NO_ITEM(kind)
#define ORVANE_ITEM_INFO_ITEM(Name, rank, key, source) items[rank] = ItemInfo{key, ORVANE_ITEM_KIND
#define ORVANE_ITEM_KIND(kind) \
    kItemKindOf##kind          \
    }                          \
    ;
#define ORVANE_ITEM_INFO(Name, bit, member, kind, label, item, zovar) ORVANE_ITEM_INFO_##item(kind)
    ORVANE_MODES_FIELDS(ORVANE_ITEM_INFO)
#undef ORVANE_ITEM_INFO
#undef ORVANE_ITEM_KIND
#undef ORVANE_ITEM_INFO_ITEM
#undef ORVANE_ITEM_INFO_NO_ITEM
    return items;
}

constexpr std::array<ItemInfo, ItemCount> kItems = itemTable();

constexpr bool everyRankTaken() {
    for (const ItemInfo& info : kItems) {
        if (info.key == nullptr) return false;
    }
    return true;
}
static_assert(everyRankTaken(), "item ranks must run from 0 without a gap");

bool sameItemValue(ItemKind kind, const ItemValue& a, const ItemValue& b) {
    switch (kind) {
    case ItemKind::Float:
        return std::fabs(a.real - b.real) <= std::max(std::fabs(a.real), std::fabs(b.real)) * 0x1p-23f;
    case ItemKind::Bool:
        return a.flag == b.flag;
    case ItemKind::Int:
        break;
    }
    return a.integer == b.integer;
}

}  // namespace

const char* itemKey(int item) {
    return item >= 0 && item < ItemCount ? kItems[item].key : "";
}

ItemKind itemKind(int item) {
    return item >= 0 && item < ItemCount ? kItems[item].kind : ItemKind::Int;
}

bool Item::set(ItemValue newValue, uint64_t epoch, uint32_t time) {
    const ItemKind k = kind;
    return timed.set(newValue, epoch, time,
                     [k](const ItemValue& a, const ItemValue& b) { return sameItemValue(k, a, b); });
}

Item* ItemMap::get(int item) {
    if (item < 0 || item >= ItemCount) return nullptr;
    if (!present_[item]) {
        present_[item] = true;
        items_[item].kind = kItems[item].kind;
    }
    return &items_[item];
}

const Item* ItemMap::find(int item) const {
    if (item < 0 || item >= ItemCount || !present_[item]) return nullptr;
    return &items_[item];
}

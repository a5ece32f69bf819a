/*
 * Builds the key and value kind of every item from the field table at compile time. It gives each
 * item a kind-aware equality, so a set reports a change only when the value really differs. Items
 * are made on demand, each tagged with its table kind before its first value.
 */
#include "tracking/ItemMap.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct ItemInfo {
    const char* key = nullptr;
    ItemKind kind = ItemKind::Int;
};

// The kind of an item follows the kind of its field (a text field has no item).
constexpr ItemKind kItemKindOfInt = ItemKind::Int;
constexpr ItemKind kItemKindOfSquawk = ItemKind::Int;
constexpr ItemKind kItemKindOfIdent = ItemKind::Int;
constexpr ItemKind kItemKindOfReal = ItemKind::Float;
constexpr ItemKind kItemKindOfFlag = ItemKind::Bool;
constexpr ItemKind kItemKindOfText = ItemKind::Int;

constexpr std::array<ItemInfo, ItemCount> itemTable() {
    std::array<ItemInfo, ItemCount> items{};
    const auto add = [&items](int rank, const char* key, ItemKind kind) {
        // A row whose rank is negative carries no item and is skipped. The static_assert below
        // then checks that every rank from 0 to ItemCount-1 was filled.
        if (rank >= 0) items[size_t(rank)] = ItemInfo{key, kind};
    };
#define ORVANE_ITEM_INFO(Name, bit, member, kind, label, item, zovar) \
    add(ORVANE_ITEM_RANK(item), ORVANE_ITEM_KEY(item), kItemKindOf##kind);
    ORVANE_MODES_FIELDS(ORVANE_ITEM_INFO)
#undef ORVANE_ITEM_INFO
    return items;
}

constexpr std::array<ItemInfo, ItemCount> kItems = itemTable();

constexpr size_t kGrowth = 4;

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
        // Floats compare against a tolerance of 2^-23 times the larger magnitude. For example,
        // 1000 and the next float up, about 1000.00006, count as equal because the gap is under
        // 1000×2^-23 ≈ 0.00012. Two zeros are equal, but 0 and any nonzero value are not.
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
    // The kind is copied into the lambda so the comparison uses this item's own kind.
    return timed.set(newValue, epoch, time,
                     [k](const ItemValue& a, const ItemValue& b) { return sameItemValue(k, a, b); });
}

Item* ItemMap::make(int item) {
    if (!items_.isKnown(item)) return nullptr;
    // Items come one by one early in a flight: grow a few at a time, not by doubling.
    if (items_.size() == items_.capacity()) items_.reserve(items_.size() + kGrowth);
    Item& made = items_.make(item);
    made.kind = kItems[item].kind;
    return &made;
}

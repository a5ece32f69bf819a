#pragma once

#include "codec/ModesFieldTable.h"
#include "tracking/TimedValue.h"

#include <array>
#include <cstdint>
#include <vector>

// The further decoded values an aircraft shows, by item id: the rows of the
// field table that carry an item, numbered by their rank (the order of the
// record's keys, which come from itemKey).
enum ItemId : int {
#define ORVANE_ITEM_ID_NO_ITEM
#define ORVANE_ITEM_ID_ITEM(Name, rank, key, source) Item##Name = rank,
#define ORVANE_ITEM_ID(Name, bit, member, kind, label, item, zovar) ORVANE_ITEM_ID_##item
    ORVANE_MODES_FIELDS(ORVANE_ITEM_ID)
#undef ORVANE_ITEM_ID
#undef ORVANE_ITEM_ID_ITEM
#undef ORVANE_ITEM_ID_NO_ITEM
        ItemCount = kModesItemCount,
};

enum class ItemKind : uint8_t { Int = 0, Float = 1, Bool = 2 };

// The key of an item; "" for an id outside the table.
const char* itemKey(int item);
// The kind fixed by the item's id (Int for an unknown id).
ItemKind itemKind(int item);

union ItemValue {
    ItemValue() : integer(0) {}
    int32_t integer;
    float real;
    bool flag;
};

// One item: a timed value whose equality follows its kind. Floats count as
// equal within one unit of their last place, so decoder noise is no change.
struct Item {
    bool set(ItemValue newValue, uint64_t epoch, uint32_t time);

    ItemKind kind = ItemKind::Int;
    TimedValue<ItemValue> timed;
};

// Items exist from their first update on, for the life of the aircraft. An
// aircraft sends a few of the items, so only those are kept, each found
// through a one-byte slot per id. A pointer to an item holds until the next
// item is made.
class ItemMap {
public:
    // The item, created with its kind and no value when missing; nullptr for an unknown id.
    Item* get(int item) {
        if (item >= 0 && item < ItemCount && slot_[item] != kAbsent) return &items_[slot_[item]];
        return make(item);
    }
    const Item* find(int item) const;
    size_t size() const { return items_.size(); }

    template <typename Visit>
    void forEach(Visit visit) {
        for (int item = 0; item < ItemCount; ++item) {
            if (slot_[item] != kAbsent) visit(item, items_[slot_[item]]);
        }
    }

private:
    static constexpr uint8_t kAbsent = 0xFF;
    Item* make(int item);
    static_assert(ItemCount < kAbsent, "a slot is one byte");

    std::vector<Item> items_;
    std::array<uint8_t, ItemCount> slot_ = emptySlots();

    static constexpr std::array<uint8_t, ItemCount> emptySlots() {
        std::array<uint8_t, ItemCount> slots{};
        for (uint8_t& slot : slots) slot = kAbsent;
        return slots;
    }
};

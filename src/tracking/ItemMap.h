#pragma once

#include "codec/ModesFieldTable.h"
#include "tracking/IdSlotMap.h"
#include "tracking/TimedValue.h"

#include <cstddef>
#include <cstdint>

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

// Items exist from their first update on, for the life of the aircraft; an
// aircraft sends a few of them, so only those are kept.
class ItemMap {
public:
    // The item, created with its kind and no value when missing; nullptr for an unknown id.
    Item* get(int item) {
        if (Item* found = items_.find(item)) return found;
        return make(item);
    }
    const Item* find(int item) const { return items_.find(item); }
    size_t size() const { return items_.size(); }

    template <typename Visit>
    void forEach(Visit visit) {
        items_.forEach(visit);
    }

private:
    Item* make(int item);

    IdSlotMap<Item, ItemCount> items_;
};

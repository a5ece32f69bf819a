#pragma once

#include "tracking/TimedValue.h"

#include <array>
#include <cstdint>

// The further decoded values an aircraft shows, by item id (their JSON keys
// come from itemKey).
enum ItemId : int {
    ItemCat = 0,
    ItemCat2,
    ItemFs,
    ItemCa,
    ItemCf,
    ItemDr,
    ItemUm,
    ItemNic,
    ItemNucr,
    ItemMbit,
    ItemQbit,
    ItemGnss,
    ItemVsrc,
    ItemAst,
    ItemIas,
    ItemTas,
    ItemPa,
    ItemAcas,
    ItemAlrt,
    ItemSpi,
    ItemIc,
    ItemSsc,
    ItemIfr,
    ItemTs,
    ItemRi,
    ItemCc,
    ItemSl,
    ItemIis,
    ItemPs,
    ItemWd,
    ItemWs,
    ItemTemp,
    ItemPrs,
    ItemMcp,
    ItemMcps,
    ItemFms,
    ItemQnh,
    ItemFcu,
    ItemRa,
    ItemTr,
    ItemHae,
    ItemHab,
    ItemMach,
    ItemHdg,
    ItemHrd,
    ItemThdg,
    ItemTtrk,
    ItemAp,
    ItemVnav,
    ItemAhold,
    ItemAppr,
    ItemTcas,
    ItemTcasR,
    ItemTat,
    ItemVmi,
    ItemHda,
    ItemHmi,
    ItemCount,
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

// Items exist from their first update on, for the life of the aircraft.
class ItemMap {
public:
    // The item, created with its kind and no value when missing; nullptr for an unknown id.
    Item* get(int item);
    const Item* find(int item) const;

    template <typename Visit>
    void forEach(Visit visit) {
        for (int item = 0; item < ItemCount; ++item) {
            if (present_[item]) visit(item, items_[item]);
        }
    }

private:
    std::array<Item, ItemCount> items_;
    std::array<bool, ItemCount> present_{};
};

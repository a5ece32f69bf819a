#include "tracking/ItemMap.h"

#include <algorithm>
#include <cmath>

namespace {

struct ItemInfo {
    const char* key;
    ItemKind kind;
};

constexpr ItemKind I = ItemKind::Int;
constexpr ItemKind F = ItemKind::Float;
constexpr ItemKind B = ItemKind::Bool;

const ItemInfo kItems[ItemCount] = {
    {"CAT", I},  {"CAT2", I},  {"FS", I},   {"CA", I},   {"CF", I},    {"DR", I},   {"UM", I},   {"NIC", I},
    {"NUCR", I}, {"MBIT", I},  {"QBIT", I}, {"GNSS", I}, {"VSRC", I},  {"AST", I},  {"IAS", I},  {"TAS", I},
    {"PA", B},   {"ACAS", B},  {"ALRT", B}, {"SPI", B},  {"IC", I},    {"SSC", B},  {"IFR", I},  {"TS", B},
    {"RI", I},   {"CC", B},    {"SL", I},   {"IIS", I},  {"PS", I},    {"WD", I},   {"WS", I},   {"TEMP", F},
    {"PRS", I},  {"MCP", I},   {"MCPS", I}, {"FMS", I},  {"QNH", I},   {"FCU", I},  {"RA", F},   {"TR", F},
    {"HAE", I},  {"HAB", B},   {"MACH", I}, {"HDG", F},  {"HRD", B},   {"THDG", I}, {"TTRK", I}, {"AP", B},
    {"VNAV", B}, {"AHOLD", B}, {"APPR", B}, {"TCAS", I}, {"TCASR", B}, {"TAT", I},  {"VMI", I},  {"HDA", I},
    {"HMI", I},
};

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

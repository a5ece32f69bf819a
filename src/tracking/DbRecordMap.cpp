#include "tracking/DbRecordMap.h"

namespace {

const char* const kDbFieldKeys[DbFieldCount] = {
    "MC", "CY", "RG", "MF", "ITC", "TY", "SN", "PN", "GN",  "AC",   "E",
    "OS", "RO", "MW", "YB", "UN",  "UT", "IU", "OF", "SEE", "AURL", "SURL",
};

}  // namespace

const char* dbFieldKey(int field) {
    return field >= 0 && field < DbFieldCount ? kDbFieldKeys[field] : "";
}

TimedText* DbRecordMap::get(int field) {
    if (field < 0 || field >= DbFieldCount) return nullptr;
    if (slot_[field] == kAbsent) {
        slot_[field] = uint8_t(values_.size());
        values_.emplace_back();
    }
    return &values_[slot_[field]];
}

const TimedText* DbRecordMap::find(int field) const {
    if (field < 0 || field >= DbFieldCount || slot_[field] == kAbsent) return nullptr;
    return &values_[slot_[field]];
}

void DbRecordMap::clear() {
    // The memory goes too: a closed flight may wait for hours before it speaks again.
    std::vector<TimedText>().swap(values_);
    slot_ = emptySlots();
}

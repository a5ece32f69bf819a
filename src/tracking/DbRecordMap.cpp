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
    present_[field] = true;
    return &values_[field];
}

const TimedText* DbRecordMap::find(int field) const {
    if (field < 0 || field >= DbFieldCount || !present_[field]) return nullptr;
    return &values_[field];
}

void DbRecordMap::clear() {
    for (int field = 0; field < DbFieldCount; ++field) {
        values_[field].clear();
        present_[field] = false;
    }
}

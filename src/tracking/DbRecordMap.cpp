/*
 * Maps database field ids to JSON keys and hands out a record's per-field values, creating each on
 * first access.
 */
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
    if (TimedText* found = values_.find(field)) return found;
    // An id outside 0 to DbFieldCount-1 gets nullptr instead of a new slot.
    return values_.isKnown(field) ? &values_.make(field) : nullptr;
}

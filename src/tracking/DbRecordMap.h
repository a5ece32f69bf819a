#pragma once

#include "tracking/TimedValue.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

// The recording database's fields of one aircraft, by id: the Aircraft
// columns in the order of its aircraft query, then what the recording adds.
enum DbField : int {
    DbModeSCountry = 0,
    DbCountry,
    DbRegistration,
    DbManufacturer,
    DbIcaoTypeCode,
    DbType,
    DbSerialNo,
    DbPopularName,
    DbGenericName,
    DbAircraftClass,
    DbEngines,
    DbOwnershipStatus,
    DbRegisteredOwners,
    DbMtow,
    DbYearBuilt,
    DbUserNotes,
    DbUserTag,
    DbInfoUrl,
    DbOperatorFlagCode,
    DbTimesSeen,
    DbPictureUrl,
    DbSilhouetteUrl,
    DbFieldCount,
};

// The JSON key of a field; "" for an id outside the table.
const char* dbFieldKey(int field);

// One aircraft's register entry as the recording worker reads it.
using AircraftDbRecord = std::map<int, std::string>;

// The database fields an aircraft shows, each with its change epoch. A fixed
// slot per field: the set is small and known, and walking it in id order
// gives the JSON its key order.
class DbRecordMap {
public:
    // The field's value, created empty when missing; nullptr for an unknown id.
    TimedText* get(int field);
    const TimedText* find(int field) const;
    void clear();

    template <typename Visit>
    void forEach(Visit visit) const {
        for (int field = 0; field < DbFieldCount; ++field) {
            if (present_[field]) visit(field, values_[field]);
        }
    }

private:
    std::array<TimedText, DbFieldCount> values_;
    std::array<bool, DbFieldCount> present_{};
};

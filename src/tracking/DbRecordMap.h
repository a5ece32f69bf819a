#pragma once

#include "tracking/IdSlotMap.h"
#include "tracking/TimedValue.h"

#include <cstddef>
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

// The database fields an aircraft shows, each with its change epoch. Only the
// fields the database gave are kept (a new aircraft has three).
class DbRecordMap {
public:
    // The field's value, created empty when missing; nullptr for an unknown id.
    TimedText* get(int field);
    const TimedText* find(int field) const { return values_.find(field); }
    void clear() { values_.clear(); }
    // Room for `count` more fields, so a record given at once takes no more than it needs.
    void reserve(size_t count) { values_.reserve(values_.size() + count); }

    template <typename Visit>
    void forEach(Visit visit) const {
        values_.forEach(visit);
    }

private:
    IdSlotMap<TimedText, DbFieldCount> values_;
};

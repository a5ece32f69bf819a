#pragma once

#include "tracking/TimedValue.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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
// fields the database gave are kept (a new aircraft has three), each found
// through a one-byte slot per id; walking the slots in id order gives the JSON
// its key order. A pointer to a field holds until the next field is made.
class DbRecordMap {
public:
    // The field's value, created empty when missing; nullptr for an unknown id.
    TimedText* get(int field);
    const TimedText* find(int field) const;
    void clear();
    // Room for `count` more fields, so a record given at once takes no more than it needs.
    void reserve(size_t count) { values_.reserve(values_.size() + count); }

    template <typename Visit>
    void forEach(Visit visit) const {
        for (int field = 0; field < DbFieldCount; ++field) {
            if (slot_[field] != kAbsent) visit(field, values_[slot_[field]]);
        }
    }

private:
    static constexpr uint8_t kAbsent = 0xFF;

    std::vector<TimedText> values_;
    std::array<uint8_t, DbFieldCount> slot_ = emptySlots();

    static constexpr std::array<uint8_t, DbFieldCount> emptySlots() {
        std::array<uint8_t, DbFieldCount> slots{};
        for (uint8_t& slot : slots) slot = kAbsent;
        return slots;
    }
};

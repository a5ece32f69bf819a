#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Values by a small id, of which an aircraft has a few: only those are kept,
// in the order they were made, each found through a byte per id. Walking the
// ids in order gives the JSON its key order. A pointer to a value holds until
// the next value is made.
template <typename Value, int Count>
class IdSlotMap {
public:
    static bool isKnown(int id) { return id >= 0 && id < Count; }

    Value* find(int id) { return isKnown(id) && slot_[id] != kAbsent ? &values_[slot_[id]] : nullptr; }
    const Value* find(int id) const { return isKnown(id) && slot_[id] != kAbsent ? &values_[slot_[id]] : nullptr; }

    // Makes the value of a known id that has none, default-constructed.
    Value& make(int id) {
        slot_[id] = uint8_t(values_.size());
        return values_.emplace_back();
    }

    size_t size() const { return values_.size(); }
    size_t capacity() const { return values_.capacity(); }
    void reserve(size_t count) { values_.reserve(count); }

    // The memory goes too.
    void clear() {
        std::vector<Value>().swap(values_);
        slot_ = emptySlots();
    }

    template <typename Visit>
    void forEach(Visit visit) {
        for (int id = 0; id < Count; ++id) {
            if (slot_[id] != kAbsent) visit(id, values_[slot_[id]]);
        }
    }
    template <typename Visit>
    void forEach(Visit visit) const {
        for (int id = 0; id < Count; ++id) {
            if (slot_[id] != kAbsent) visit(id, values_[slot_[id]]);
        }
    }

private:
    static constexpr uint8_t kAbsent = 0xFF;
    static_assert(Count < kAbsent, "a slot is one byte");

    static constexpr std::array<uint8_t, Count> emptySlots() {
        std::array<uint8_t, Count> slots{};
        for (uint8_t& slot : slots) slot = kAbsent;
        return slots;
    }

    std::vector<Value> values_;
    std::array<uint8_t, Count> slot_ = emptySlots();
};

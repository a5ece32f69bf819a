#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Values by 24-bit aircraft address in one flat array, open addressing with
// linear probing: a lookup is one memory access where a node-based map takes
// two or three, which counts once per message at tens of thousands of
// aircraft. Nothing is removed but all at once, so no slot needs a tombstone.
template <typename Value>
class FlatAddressMap {
public:
    // The value of the address, inserted as `value` when it was not there;
    // true with it when it was inserted.
    std::pair<Value*, bool> tryEmplace(uint32_t address, Value value) {
        if ((size_ + 1) * 2 > slots_.size()) grow();
        Slot* slot = place(address);
        if (slot->key != kEmpty) return {&slot->value, false};
        slot->key = address + 1;
        slot->value = value;
        ++size_;
        return {&slot->value, true};
    }

    size_t size() const { return size_; }

    // Empty, with its room given back.
    void clear() {
        std::vector<Slot>().swap(slots_);
        size_ = 0;
    }

private:
    static constexpr uint32_t kEmpty = 0;  // keys are stored plus one
    static constexpr size_t kFirstSlots = 64;

    struct Slot {
        uint32_t key = kEmpty;
        Value value{};
    };

    // The address's slot, or the empty one where it would go. The table is
    // never full: at most half its slots are taken.
    Slot* place(uint32_t address) {
        const size_t mask = slots_.size() - 1;
        // Fibonacci hashing: neighbouring addresses of one block land far apart.
        size_t index = size_t((uint64_t(address) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
        while (slots_[index].key != kEmpty && slots_[index].key != address + 1) index = (index + 1) & mask;
        return &slots_[index];
    }

    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.resize(old.empty() ? kFirstSlots : old.size() * 2);
        for (const Slot& slot : old) {
            if (slot.key != kEmpty) *place(slot.key - 1) = slot;
        }
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Values by 24-bit aircraft address in one flat array, open addressing with
// linear probing: a lookup is one memory access where a node-based map takes
// two or three, which counts once per message at tens of thousands of
// aircraft. A removal shifts the entries behind it back, so no slot needs a
// tombstone. Pointers to values hold until the next insertion or removal.
template <typename Value>
class FlatAddressMap {
public:
    Value* find(uint32_t address) {
        if (size_ == 0) return nullptr;
        Slot& slot = slots_[indexOf(address)];
        return slot.key != kEmpty ? &slot.value : nullptr;
    }
    const Value* find(uint32_t address) const { return const_cast<FlatAddressMap*>(this)->find(address); }

    // The value of the address, inserted as `value` when it was not there;
    // true with it when it was inserted.
    std::pair<Value*, bool> tryEmplace(uint32_t address, Value value) {
        if ((size_ + 1) * 2 > slots_.size()) grow();
        Slot& slot = slots_[indexOf(address)];
        if (slot.key != kEmpty) return {&slot.value, false};
        slot.key = address + 1;
        slot.value = std::move(value);
        ++size_;
        return {&slot.value, true};
    }

    void erase(uint32_t address) {
        if (size_ == 0) return;
        size_t hole = indexOf(address);
        if (slots_[hole].key == kEmpty) return;
        const size_t mask = slots_.size() - 1;
        // Every entry of the run after the hole that may sit in it moves back.
        for (size_t next = (hole + 1) & mask; slots_[next].key != kEmpty; next = (next + 1) & mask) {
            const size_t home = homeOf(slots_[next].key - 1);
            if (((next - home) & mask) >= ((next - hole) & mask)) {
                slots_[hole] = std::move(slots_[next]);
                hole = next;
            }
        }
        slots_[hole] = Slot();
        --size_;
    }

    // Removes every entry for which `remove(address, value)` is true.
    template <typename Remove>
    void eraseIf(Remove remove) {
        std::vector<uint32_t> gone;
        for (Slot& slot : slots_) {
            if (slot.key != kEmpty && remove(slot.key - 1, slot.value)) gone.push_back(slot.key - 1);
        }
        for (const uint32_t address : gone) erase(address);
    }

    // Asks the cache for the address's home slot ahead of a lookup. Reads only
    // where the slots are, which changes only as the table grows or is cleared.
    // Always inlined: GCC takes a call to it for one without effect and drops it.
    __attribute__((always_inline)) void prefetch(uint32_t address) const {
        const size_t slots = slots_.size();
        if (slots != 0) __builtin_prefetch(slots_.data() + (hashOf(address) & (slots - 1)));
    }

    // Calls `visit(address, value)` for every entry, in no particular order.
    template <typename Visit>
    void forEach(Visit visit) const {
        for (const Slot& slot : slots_) {
            if (slot.key != kEmpty) visit(slot.key - 1, slot.value);
        }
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

    // Fibonacci hashing: neighbouring addresses of one block land far apart.
    static size_t hashOf(uint32_t address) { return size_t((uint64_t(address) * 0x9E3779B97F4A7C15ull) >> 32); }
    size_t homeOf(uint32_t address) const { return hashOf(address) & (slots_.size() - 1); }

    // The address's slot, or the empty one where it would go. The table is
    // never full: at most half its slots are taken.
    size_t indexOf(uint32_t address) const {
        const size_t mask = slots_.size() - 1;
        size_t index = homeOf(address);
        while (slots_[index].key != kEmpty && slots_[index].key != address + 1) index = (index + 1) & mask;
        return index;
    }

    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.resize(old.empty() ? kFirstSlots : old.size() * 2);
        for (Slot& slot : old) {
            if (slot.key != kEmpty) slots_[indexOf(slot.key - 1)] = std::move(slot);
        }
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
};

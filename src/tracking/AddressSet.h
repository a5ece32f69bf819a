#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A set of 24-bit aircraft addresses held as one bit each: 2 MiB however many
// addresses it holds, made with the first address and given back with the
// last.
class AddressSet {
public:
    // False when the address was already there.
    bool insert(uint32_t address);
    bool contains(uint32_t address) const;
    // False when the address was not there.
    bool erase(uint32_t address);
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Takes up to `count` addresses out of the set, going on from where the
    // last take stopped, so that none waits behind newer ones for ever.
    std::vector<uint32_t> take(size_t count);

private:
    std::vector<uint64_t> words_;
    size_t size_ = 0;
    size_t cursor_ = 0;  // the word the next take starts from
};

#pragma once

#include "routing/SharedBuffer.h"

#include <array>
#include <cstdint>
#include <vector>

// A shared buffer that the hub fills again and again and hands out by
// reference: a consumer may still be writing last round's bytes from it, so
// the next round is filled in a spare that nobody holds any more. Once the
// spares have grown to their size, rounds cost no allocation.
class RecycledBuffer {
public:
    // Emptied, and held by nobody else: ready to be filled. Called after
    // every round that was handed out.
    std::vector<uint8_t>& fresh();
    // The current round's bytes, to append to until they are handed out;
    // asked for by every message of a read.
    std::vector<uint8_t>& filling() { return current_ ? *current_ : made(); }

    // The current round, to hand out; null before the first `fresh`.
    const SharedBuffer& shared() const { return current_; }
    bool empty() const { return !current_ || current_->empty(); }

private:
    static constexpr size_t kSpares = 3;

    std::vector<uint8_t>& made();

    SharedBuffer current_;
    std::array<SharedBuffer, kSpares> spares_;
};

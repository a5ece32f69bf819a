/*
 * Holds up to 2^24 addresses as bits in 262144 64-bit words, allocated on the first insert and
 * freed when a take leaves the set empty.
 */
#include "tracking/AddressSet.h"

namespace {

constexpr size_t kWords = (size_t(1) << 24) / 64;

}  // namespace

bool AddressSet::insert(uint32_t address) {
    // Only the low 24 bits count: 0x1ABCDEF is stored as 0xABCDEF, and address 130 lands in word
    // 2, bit 2.
    address &= 0xFFFFFFu;
    if (words_.empty()) words_.assign(kWords, 0);
    uint64_t& word = words_[address / 64];
    const uint64_t bit = uint64_t(1) << (address % 64);
    if (word & bit) return false;
    word |= bit;
    ++size_;
    return true;
}

bool AddressSet::contains(uint32_t address) const {
    address &= 0xFFFFFFu;
    return !words_.empty() && (words_[address / 64] >> (address % 64) & 1) != 0;
}

bool AddressSet::erase(uint32_t address) {
    if (!contains(address)) return false;
    address &= 0xFFFFFFu;
    words_[address / 64] &= ~(uint64_t(1) << (address % 64));
    --size_;
    return true;
}

std::vector<uint32_t> AddressSet::take(size_t count) {
    std::vector<uint32_t> taken;
    // Visits each word at most once, starting at cursor_, and stops early once count addresses are
    // taken or the set is empty.
    for (size_t scanned = 0; scanned < kWords && taken.size() < count && size_ > 0; ++scanned) {
        uint64_t& word = words_[cursor_];
        while (word != 0 && taken.size() < count) {
            const int bit = __builtin_ctzll(word);
            word &= word - 1;
            --size_;
            taken.push_back(uint32_t(cursor_ * 64 + size_t(bit)));
        }
        // The cursor moves on only past an emptied word, so a take cut short by count resumes in
        // the same word.
        if (word == 0) cursor_ = (cursor_ + 1) % kWords;
    }
    if (size_ == 0) {
        std::vector<uint64_t>().swap(words_);
        cursor_ = 0;
    }
    return taken;
}

#include "routing/RecycledBuffer.h"

#include <boost/make_shared.hpp>

#include <utility>

std::vector<uint8_t>& RecycledBuffer::fresh() {
    if (current_ && current_.use_count() == 1) {
        current_->clear();
        return *current_;
    }
    // Still held: it goes among the spares, in place of one that is held too
    // (its holder keeps it alive), and a free spare takes its place.
    SharedBuffer held = std::move(current_);
    for (SharedBuffer& spare : spares_) {
        if (spare && spare.use_count() == 1) {
            current_ = std::move(spare);
            current_->clear();
            break;
        }
    }
    if (!current_) {
        made();
    }
    if (held) {
        for (SharedBuffer& spare : spares_) {
            if (!spare || spare.use_count() != 1) {
                spare = std::move(held);
                break;
            }
        }
    }
    return *current_;
}

std::vector<uint8_t>& RecycledBuffer::made() {
    current_ = boost::make_shared<std::vector<uint8_t>>();
    return *current_;
}

#include "routing/RecycledBuffer.h"

#include <gtest/gtest.h>

TEST(RecycledBuffer, FillsABufferNobodyHoldsAndReusesItsStorageOnceLetGo) {
    RecycledBuffer buffer;
    EXPECT_TRUE(buffer.empty());
    buffer.filling().assign({1, 2, 3});
    SharedBuffer handedOut = buffer.shared();

    // Still held: the next round must not touch the bytes being written.
    std::vector<uint8_t>& next = buffer.fresh();
    EXPECT_TRUE(next.empty());
    EXPECT_NE(buffer.shared(), handedOut);
    EXPECT_EQ(*handedOut, (std::vector<uint8_t>{1, 2, 3}));

    // Let go of: it serves a later round again.
    std::vector<uint8_t>* const first = handedOut.get();
    handedOut.reset();
    next.push_back(4);
    SharedBuffer second = buffer.shared();
    buffer.fresh();
    EXPECT_EQ(buffer.shared().get(), first);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(*second, (std::vector<uint8_t>{4}));
}

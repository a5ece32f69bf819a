#include "web/httpd/IoBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string held(const IoBuffer& buffer) {
    return std::string(buffer.bytes != nullptr ? buffer.bytes : "", size_t(buffer.length));
}

}  // namespace

// Bytes taken from the front, appends that fit behind them and appends that
// need their room: the buffer holds what a plain string would, its tallies
// follow (what it holds, and what was taken but still takes room), and a
// large buffer sent piece by piece is never moved meanwhile.
TEST(IoBuffer, TakesFromTheFrontAndAppendsAsAStringWould) {
    int64_t tally = 0;
    int64_t skippedTally = 0;
    IoBuffer buffer;
    buffer.tally = &tally;
    buffer.skippedTally = &skippedTally;
    std::string model;
    auto append = [&](const std::string& text) {
        ASSERT_EQ(bufferAppend(&buffer, text.data(), text.size()), text.size());
        model += text;
    };
    auto take = [&](size_t count) {
        bufferRemove(&buffer, count);
        model.erase(0, count);
    };
    append(std::string(1000, 'a'));
    const char* const first = buffer.bytes;
    take(100);
    EXPECT_EQ(buffer.bytes, first + 100);  // skipped, not moved
    take(300);
    append("bcd");  // fits behind
    EXPECT_EQ(held(buffer), model);
    EXPECT_EQ(skippedTally, 400);
    append(std::string(1500, 'e'));  // needs the skipped room, then more
    EXPECT_EQ(held(buffer), model);
    EXPECT_EQ(skippedTally, 0);
    take(50);
    EXPECT_EQ(skippedTally, 50);
    append("f");
    take(model.size());  // all of it: the storage is whole again
    EXPECT_EQ(skippedTally, 0);
    append("g");
    take(1);
    append("hi");
    take(1);
    EXPECT_EQ(held(buffer), model);
    EXPECT_EQ(tally, int64_t(model.size()));
    EXPECT_EQ(skippedTally, buffer.skipped);
    bufferFree(&buffer);
    EXPECT_EQ(tally, 0);
    EXPECT_EQ(skippedTally, 0);
    EXPECT_EQ(buffer.length, 0);
}

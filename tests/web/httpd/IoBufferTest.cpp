#include "web/httpd/IoBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string held(const IoBuffer& buffer) {
    return std::string(buffer.bytes != nullptr ? buffer.bytes : "", size_t(buffer.length));
}

}  // namespace

// Bytes taken from the front, appends that fit behind them and appends that
// need their room: the buffer holds what a plain string would, its tally
// follows, and a large buffer sent piece by piece is never moved meanwhile.
TEST(IoBuffer, TakesFromTheFrontAndAppendsAsAStringWould) {
    int64_t tally = 0;
    IoBuffer buffer;
    buffer.tally = &tally;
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
    append(std::string(1500, 'e'));  // needs the skipped room, then more
    EXPECT_EQ(held(buffer), model);
    take(50);
    append("f");
    take(model.size());  // all of it: the storage is whole again
    append("g");
    EXPECT_EQ(held(buffer), model);
    EXPECT_EQ(tally, int64_t(model.size()));
    bufferFree(&buffer);
    EXPECT_EQ(tally, 0);
    EXPECT_EQ(buffer.length, 0);
}

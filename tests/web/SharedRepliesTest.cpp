#include "web/SharedReplies.h"

#include "web/httpd/IoBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

SharedReplies::Reply replyOf(const std::string& text) {
    IoBuffer buffer;
    bufferAppend(&buffer, text.data(), text.size());
    SharedReplies::Reply reply;
    reply.bytes.bytes = SharedBytes::take(&buffer);
    reply.bytes.end = text.size();
    reply.statusCode = 200;
    return reply;
}

}  // namespace

// Who may be answered by a reply that client A got in pass 7 at 1000 ms.
TEST(SharedReplies, AnswersAlikeRequestsOfItsPassAndOthersOfASnapshotForAMoment) {
    const int a = 0, b = 0;
    struct Case {
        const char* what;
        const void* client;
        uint64_t pass;
        int64_t nowMs;
        bool snapshot;
        bool answered;
    };
    const Case cases[] = {
        {"another client, same pass", &b, 7, 1000, false, true},
        {"the same client, same pass (pipelined)", &a, 7, 1000, false, true},
        {"another client, a later pass", &b, 8, 1001, false, false},
        {"another client of a snapshot, a later pass", &b, 8, 1001, true, true},
        {"... at the end of the moment", &b, 9, 1000 + SharedReplies::kRecentMs, true, true},
        {"... past it", &b, 9, 1001 + SharedReplies::kRecentMs, true, false},
        {"the client that has it, a later pass", &a, 8, 1001, true, false},
    };
    for (const Case& c : cases) {
        SharedReplies replies;
        replies.keep("k", &a, 7, 1000, replyOf("reply"));
        EXPECT_EQ(replies.find("k", c.client, c.pass, c.nowMs, c.snapshot) != nullptr, c.answered) << c.what;
        EXPECT_EQ(replies.find("other", c.client, c.pass, c.nowMs, c.snapshot), nullptr) << c.what;
    }
}

TEST(SharedReplies, ANewerReplyTakesTheOldOnesPlaceAndAClientMovesOnlyForward) {
    const int a = 0, b = 0;
    SharedReplies replies;
    replies.keep("k", &a, 1, 1000, replyOf("first"));
    replies.keep("k", &b, 2, 1010, replyOf("second"));
    const SharedReplies::Reply* found = replies.find("k", &a, 3, 1020, true);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found->bytes.bytes->data(), found->bytes.end), "second");
    replies.served(&a, *found);
    EXPECT_EQ(replies.find("k", &a, 4, 1030, true), nullptr);
    // A client gone, its place may be taken by a new one at the same address.
    replies.forget(&a);
    EXPECT_NE(replies.find("k", &a, 4, 1030, true), nullptr);
}

// The reply to a widened request answers the other pages for a while after it
// was made, only those that ask from below where it reaches, and never a client
// that sent its text as its own.
TEST(SharedReplies, AWidenedRequestsReplyAnswersThosePastWhichItReaches) {
    const int a = 0, b = 0;
    const std::string body = R"({"req":"getStats","data":{"statsType":"flights","id":"7"}})";
    const std::string wide = SharedReplies::keyOf("POST", true, true, body, true);
    EXPECT_NE(wide, SharedReplies::keyOf("POST", true, true, body));
    SharedReplies replies;
    SharedReplies::Reply reply = replyOf("reply");
    reply.answersMs = SharedReplies::kWideMs;
    reply.reaches = 20;
    replies.keep(wide, &a, 1, 1000, std::move(reply));
    EXPECT_NE(replies.find(wide, &b, 2, 1000 + SharedReplies::kWideMs, true, 19), nullptr);
    EXPECT_EQ(replies.find(wide, &b, 2, 1000 + SharedReplies::kWideMs, true, 20), nullptr);
    EXPECT_EQ(replies.find(wide, &b, 3, 1001 + SharedReplies::kWideMs, true, 19), nullptr);
}

// A snapshot's reply that took long to make answers for twice that long, within bounds.
TEST(SharedReplies, AnswersForTwiceTheTimeItTookWithinBounds) {
    struct Case {
        int64_t madeInMs, answersMs;
    };
    const Case cases[] = {
        {10, SharedReplies::kRecentMs},
        {300, 600},
        {5000, SharedReplies::kMostRecentMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.madeInMs);
        EXPECT_EQ(SharedReplies::answersFor(c.madeInMs), c.answersMs);
    }
}

/*
 * Checks, from a table of cases, which entry ReplacementOrder::firstToGiveWay picks from a
 * connection list, or -1 when none may give way. The cases rank entries by kind first: an
 * unfinished request, then a quiet client, then a stalled one, and a serving client never. Within
 * a kind the earliest time wins, and a tie goes to the entry later in the list.
 */
#include "web/httpd/ReplacementOrder.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ReplacementOrder, ChoosesWhichConnectionGivesItsPlaceToANewClient) {
    using Kind = Standing::Kind;
    constexpr int64_t kNowMs = 100000;
    // A stalled entry may give way only once kNowMs minus its time reaches this limit: at 99000 it
    // may, at 99001 it may not.
    constexpr int64_t kStalledLimitMs = 1000;
    struct Case {
        const char* what;
        std::vector<Standing> standings;  // most recent first
        int first;
    };
    const Case cases[] = {
        {"none when every client is being served", {{Kind::Serving, 0}, {Kind::Serving, 0}}, -1},
        {"none of an empty list", {}, -1},
        {"the request begun first", {{Kind::UnfinishedRequest, 99000}, {Kind::UnfinishedRequest, 98000}}, 1},
        {"an unfinished request before a quiet client",
         {{Kind::Quiet, 10}, {Kind::UnfinishedRequest, 99999}, {Kind::Stalled, 0}},
         1},
        {"the client quiet longest", {{Kind::Quiet, 90000}, {Kind::Quiet, 50000}, {Kind::Quiet, 70000}}, 1},
        {"a quiet client, quiet no time at all, before a stalled one", {{Kind::Stalled, 0}, {Kind::Quiet, kNowMs}}, 1},
        {"the client stalled longest", {{Kind::Stalled, 98000}, {Kind::Stalled, 90000}, {Kind::Serving, 0}}, 1},
        {"a client stalled just the limit", {{Kind::Stalled, kNowMs - kStalledLimitMs}}, 0},
        {"not one stalled less than the limit", {{Kind::Stalled, kNowMs - kStalledLimitMs + 1}}, -1},
        {"of equals, the one accepted first", {{Kind::Quiet, 5000}, {Kind::Quiet, 5000}, {Kind::Serving, 0}}, 1},
    };
    const ReplacementOrder order(kStalledLimitMs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(order.firstToGiveWay(c.standings, kNowMs), c.first);
    }
}

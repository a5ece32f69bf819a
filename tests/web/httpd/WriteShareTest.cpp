#include "web/httpd/WriteShare.h"

#include "web/httpd/NetConnection.h"
#include "web/httpd/SharedBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Connections "A", "B", ... linked most recent first, whose waiting bytes are
// counts only: a pass's writing is told as "A+100" (the system took 100 of A's
// bytes) and "C~" (C waits for its turn), in the order of the pass.
struct Connections {
    explicit Connections(const std::vector<int64_t>& pending, const std::vector<int64_t>& room)
        : list(pending.size()), room(room) {
        for (size_t i = 0; i < list.size(); ++i) {
            list[i].sharedLength = pending[i];
            list[i].next = i + 1 < list.size() ? &list[i + 1] : nullptr;
            list[i].prev = i > 0 ? &list[i - 1] : nullptr;
        }
    }

    std::string pass(WriteShare& share) {
        std::string told;
        const auto name = [&](NetConnection* connection) {
            return std::string(1, static_cast<char>('A' + (connection - list.data())));
        };
        // Those that could send, less those that did, waited for their turn.
        std::vector<bool> waited(list.size(), false);
        share.writePass(
            list.data(),
            [&](NetConnection* connection) {
                const size_t i = static_cast<size_t>(connection - list.data());
                waited[i] = pendingSendBytes(connection) > 0 && room[i] > 0;
                return waited[i];
            },
            [&](NetConnection* connection, int64_t most) {
                const size_t i = static_cast<size_t>(connection - list.data());
                waited[i] = false;
                const int64_t taken = std::min({most, room[i], connection->sharedLength});
                connection->sharedLength -= taken;
                told += (told.empty() ? "" : " ") + name(connection) + "+" + std::to_string(taken);
                return taken;
            });
        for (size_t i = 0; i < list.size(); ++i) {
            if (waited[i]) {
                told += " " + name(&list[i]) + "~";
            }
        }
        return told + (share.nextWriter() != nullptr ? " next " + name(share.nextWriter()) : "");
    }

    std::vector<NetConnection> list;
    std::vector<int64_t> room;  // what the system takes of each a pass; 0: no room
};

}  // namespace

// A pass of a hundred bytes, replies of ten or fewer small.
TEST(WriteShare, SharesAPassAmongLargeRepliesInTurnsAndSendsSmallOnesAtOnce) {
    constexpr int64_t kAll = 1 << 30;
    struct Case {
        const char* what;
        std::vector<int64_t> pending, room;
        std::vector<const char*> passes;
    };
    const Case cases[] = {
        {"one large reply takes the whole share", {250}, {kAll}, {"A+100", "A+100", "A+50"}},
        {"a small reply leaves once the share is spent", {150, 5}, {kAll, kAll}, {"A+100 B+5", "A+50"}},
        {"past the share large replies wait, and the first waiting begins the next pass",
         {80, 80, 80},
         {kAll, kAll, kAll},
         {"A+80 B+20 C~ next C", "C+80 B+20", "B+40"}},
        {"the turns go round, the most recent after the oldest",
         {150, 150, 150},
         {kAll, kAll, kAll},
         {"A+100 B~ C~ next B", "B+100 A~ C~ next C", "C+100 A~ B~ next A", "A+50 B+50 C~ next C", "C+50"}},
        {"what a client does not take is left to the others", {200, 200}, {30, kAll}, {"A+30 B+70", "A+30 B+70"}},
        {"a client with no room does not wait for its turn", {200, 200}, {0, kAll}, {"B+100", "B+100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connections connections(c.pending, c.room);
        WriteShare share(100, 10);
        for (size_t pass = 0; pass < c.passes.size(); ++pass) {
            EXPECT_EQ(connections.pass(share), c.passes[pass]) << "pass " << pass;
        }
    }
}

// A connection that closes while it holds the next turn passes it on.
TEST(WriteShare, AClosingConnectionPassesTheNextTurnOn) {
    Connections connections({150, 150, 150}, {1 << 30, 1 << 30, 1 << 30});
    WriteShare share(100, 10);
    EXPECT_EQ(connections.pass(share), "A+100 B~ C~ next B");
    share.forget(&connections.list[1]);
    connections.list[0].next = &connections.list[2];
    connections.list[2].prev = &connections.list[0];
    EXPECT_EQ(share.nextWriter(), &connections.list[2]);
}

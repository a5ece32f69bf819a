#include "routing/SessionList.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

struct Named {
    explicit Named(std::string n) : name(std::move(n)) {}
    std::string name;
};

std::string walk(SessionList<Named>& list) {
    std::string seen;
    list.forEach([&seen](Named& session) { seen += session.name; });
    return seen;
}

}  // namespace

TEST(SessionList, SessionsThatLeaveDuringAWalkAreSkippedAndTheRestVisited) {
    SessionList<Named> list;
    std::vector<boost::shared_ptr<Named>> sessions;
    for (const char* name : {"a", "b", "c", "d"}) {
        sessions.push_back(boost::make_shared<Named>(name));
        list.add(sessions.back());
    }
    // "b" ends itself and, as the shared bound may, the one after it ("c").
    std::string seen;
    list.forEach([&](Named& session) {
        seen += session.name;
        if (session.name == "b") {
            list.remove(&session);
            list.remove(sessions[2].get());
        }
    });
    EXPECT_EQ(seen, "abd");
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(walk(list), "ad");

    // Outside a walk a session leaves at once; one that is not there changes nothing.
    list.remove(sessions[0].get());
    list.remove(sessions[0].get());
    EXPECT_EQ(walk(list), "d");
    list.remove(sessions[3].get());
    EXPECT_TRUE(list.empty());
}

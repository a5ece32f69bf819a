#include "web/AircraftReplies.h"

#include "core/JsonFragments.h"
#include "tracking/AircraftTestSupport.h"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

// The "flights" text of writeFlights, and the same snapshot's records written
// by one writer in table order; they must be the same text.
std::string flightsText(AircraftTable& table, uint64_t clientEpoch) {
    const AircraftTable::FlightsSnapshot snapshot = table.snapshot(false, clientEpoch, 0x400001, 0);
    const std::string whole = flightsListText(snapshot);
    boost::property_tree::ptree reply;
    JsonFragments fragments;
    writeFlights(snapshot, reply, fragments);
    const std::string* written = fragments.find(reply.get_child("flights"));
    EXPECT_NE(written, nullptr);
    if (written == nullptr) return std::string();
    EXPECT_EQ(*written, whole);
    return whole;
}

}  // namespace

// A large table is gathered and written in parts on several threads: joined,
// they must be the text one writer gives for the whole table in its order,
// whatever the size, also when a part has nothing to send.
TEST(FlightsReply, AListWrittenInPartsIsTheListWrittenWhole) {
    constexpr uint32_t kStart = 1700000000;
    AircraftTableSettings settings;
    settings.receiver = ReceiverLocation::Position{51, 0};
    AircraftTable table(settings, nullptr, [] { return atUnixSeconds(kStart); });
    int fed = 0;
    for (const int count : {1999, 4001, 9000}) {
        for (; fed < count; ++fed) {
            TestFrame frame(0x400000 + uint32_t(fed), kStart, fed % 3 == 0 ? 11 : 17);
            frame.callsign(fed % 5 == 0 ? "A/B\"" + std::to_string(fed) : "C" + std::to_string(fed));
            if (fed % 2 == 0) frame.position(50 + fed * 0.0001, fed * 0.0002).altitude(1000 + fed);
            table.handleMessage(frame.message, frame.data);
        }
        SCOPED_TRACE(count);
        const std::string whole = flightsText(table, 0);
        EXPECT_EQ(flightsReply(table, false, 0).get_child("flights").size(), size_t(count));
        // One aircraft changes: one object, wherever its part is.
        const uint64_t seen = table.epoch();
        TestFrame change(0x400000 + uint32_t(count / 2), kStart, 17);
        change.squawk(0x7700);
        table.handleMessage(change.message, change.data);
        const std::string one = flightsText(table, seen);
        EXPECT_EQ(one.front(), '[');
        EXPECT_EQ(flightsReply(table, false, seen).get_child("flights").size(), 1u);
        EXPECT_GT(whole.size(), one.size());
    }
}

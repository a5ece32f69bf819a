#include "web/AircraftReplies.h"

#include "core/JsonFragments.h"
#include "core/JsonTextWriter.h"
#include "tracking/AircraftTestSupport.h"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <string>

// A long list is written in parts on several threads: joined, they must be the
// text one writer gives for the whole list, at every size around the cuts.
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
        const AircraftTable::FlightsSnapshot snapshot = table.snapshot(false, 0, 0x400001, 0);
        ASSERT_EQ(snapshot.records.size(), size_t(count));
        std::string whole;
        {
            JsonTextWriter writer(whole);
            writer.beginArray();
            for (size_t i = 0; i < snapshot.records.size(); ++i) snapshot.records.writeJson(i, writer);
            writer.endArray();
        }
        boost::property_tree::ptree reply;
        JsonFragments fragments;
        writeFlights(snapshot, reply, fragments);
        const std::string* parts = fragments.find(reply.get_child("flights"));
        ASSERT_NE(parts, nullptr);
        EXPECT_EQ(*parts, whole);
    }
}

#include "tracking/AircraftTable.h"

#include "core/Geodesy.h"
#include "routing/ReceiveTime.h"
#include "tracking/StatsAircraft.h"
#include "tracking/AircraftTestSupport.h"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using boost::property_tree::ptree;

namespace {

constexpr uint32_t kAddress = 0x4CA123;
constexpr uint32_t kStart = 1700000000;

class AircraftTableTest : public ::testing::Test {
protected:
    void feed(const TestFrame& frame) {
        now = uint32_t(frame.data.receiveTime);
        table->handleMessage(frame.message, frame.data);
    }

    // The reply to a client that last saw `clientEpoch`; remembers the reply's epoch.
    ptree flights(uint64_t clientEpoch, uint32_t selected = 0, uint64_t trackSince = 0) {
        ptree reply = flightsReply(*table, false, clientEpoch, selected, trackSince);
        epoch = reply.get<uint64_t>("epoch");
        return reply;
    }

    // The aircraft's object in the reply to `clientEpoch`, empty when it is not there.
    ptree aircraft(uint64_t clientEpoch, const std::string& icao = "4CA123") {
        const ptree reply = flights(clientEpoch);
        const ptree* object = aircraftIn(reply, icao);
        return object ? *object : ptree();
    }

    AircraftTableSettings settings = [] {
        AircraftTableSettings s;
        s.flightExpireTime = 60;
        return s;
    }();
    RecordingQueue recording;
    uint32_t now = kStart;
    uint64_t epoch = 0;
    std::unique_ptr<AircraftTable> table = makeTable();

    std::unique_ptr<AircraftTable> makeTable() {
        return std::make_unique<AircraftTable>(settings, &recording, [this] { return atUnixSeconds(now); });
    }
};

}  // namespace

TEST_F(AircraftTableTest, ExpiresOncePerSecond) {
    feed(TestFrame(kAddress, kStart));
    EXPECT_EQ(table->epoch(), 2u);  // the message and the first expiry pass
    feed(TestFrame(kAddress, kStart));
    EXPECT_EQ(table->epoch(), 3u);
    feed(TestFrame(kAddress, kStart + 1));
    EXPECT_EQ(table->epoch(), 5u);
}

TEST_F(AircraftTableTest, FlightOpensClosesAndTheAircraftGoes) {
    feed(TestFrame(kAddress, kStart).altitude(10000));
    EXPECT_EQ(recording.lookups, std::vector<uint32_t>{kAddress});
    table->setFlightOpen(kAddress, kStart, 77);

    now = kStart + 21;
    EXPECT_EQ(aircraft(epoch).get<std::string>("Y"), "true");
    now = kStart + 60;
    EXPECT_TRUE(recording.closes.empty());
    now = kStart + 61;
    ptree closed = aircraft(0);
    EXPECT_EQ(closed.get<std::string>("R"), "true");
    EXPECT_EQ(closed.count("A") + closed.count("C") + closed.count("F"), 0u);  // the flight's values are gone
    ASSERT_EQ(recording.closes.size(), 1u);
    ASSERT_EQ(recording.closes[0].size(), 1u);
    EXPECT_EQ(recording.closes[0].front().flightId, 77);
    EXPECT_EQ(recording.closes[0].front().lastAltitude.value, 10000);

    // Listed as closed for the grace period, so every client polling within it removes it.
    now = kStart + 300;
    EXPECT_EQ(aircraft(0).get<std::string>("R"), "true");
    EXPECT_EQ(recording.closes.size(), 1u);

    // Heard again: a new flight with a new lookup.
    const uint64_t before = epoch;
    feed(TestFrame(kAddress, kStart + 310));
    const ptree again = aircraft(before);
    EXPECT_EQ(again.get<std::string>("R"), "false");
    EXPECT_EQ(again.get<std::string>("Y"), "false");
    EXPECT_EQ(again.get<uint32_t>("F"), kStart + 310);
    EXPECT_EQ(recording.lookups.size(), 2u);

    now = kStart + 310 + 360;
    EXPECT_EQ(table->size(), 1u);
    now = kStart + 310 + 361;
    flights(0);
    EXPECT_EQ(table->size(), 0u);
}

TEST_F(AircraftTableTest, ALongSilenceClosesTheFlightBeforeRemoval) {
    feed(TestFrame(kAddress, kStart, 18).controlField(0).typeCode(11));
    table->setFlightOpen(kAddress, kStart, 5);
    now = kStart + 100000;
    flights(0);
    EXPECT_EQ(table->size(), 0u);
    ASSERT_EQ(recording.closes.size(), 1u);
    EXPECT_EQ(recording.closes[0].front().flightId, 5);
    EXPECT_EQ(recording.closes[0].front().numAdsbMsgRec, 1u);  // DF18 counts as extended squitter
}

TEST_F(AircraftTableTest, AClockStepBackRemovesNothing) {
    feed(TestFrame(kAddress, kStart).altitude(10000));
    table->setFlightOpen(kAddress, kStart, 5);
    now = kStart - 100000;
    const ptree object = aircraft(0);
    EXPECT_EQ(object.get<std::string>("A"), "10000");
    EXPECT_EQ(object.get<std::string>("R"), "false");
    EXPECT_EQ(object.get<std::string>("Y"), "false");
    int modeS = 0, adsb = 0, mlat = 0;
    table->countRecentAircraft(modeS, adsb, mlat);
    EXPECT_EQ(adsb, 1);
    EXPECT_TRUE(recording.closes.empty());
}

TEST_F(AircraftTableTest, FlushClosesOpenFlightsInOneBatch) {
    feed(TestFrame(0x111111, kStart));
    table->flush();
    EXPECT_TRUE(recording.closes.empty());
    EXPECT_EQ(table->size(), 0u);

    feed(TestFrame(0x111111, kStart + 1));
    feed(TestFrame(0x222222, kStart + 1));
    feed(TestFrame(0x333333, kStart + 1));
    table->setFlightOpen(0x111111, kStart + 1, 1);
    table->setFlightOpen(0x333333, kStart + 1, 3);
    table->flush();
    ASSERT_EQ(recording.closes.size(), 1u);
    EXPECT_EQ(recording.closes[0].size(), 2u);
    EXPECT_EQ(table->size(), 0u);
}

// Many aircraft, half of them removed and then heard again: each address must
// still lead to its own aircraft, and a returning one is new.
TEST_F(AircraftTableTest, RemovedAircraftHeardAgainAreNewAndTheOthersKeepTheirs) {
    const auto address = [](uint32_t i) { return 0x400000 + i * 7919; };
    constexpr uint32_t kCount = 200;
    for (uint32_t i = 0; i < kCount; ++i) feed(TestFrame(address(i), kStart));
    for (uint32_t t = kStart + 50; t <= kStart + 400; t += 50) {
        for (uint32_t i = 0; i < kCount; i += 2) feed(TestFrame(address(i), t));
    }
    now = kStart + 400;
    flights(0);
    EXPECT_EQ(table->size(), kCount / 2);

    for (uint32_t i = 0; i < kCount; ++i) feed(TestFrame(address(i), kStart + 401));
    EXPECT_EQ(table->size(), kCount);
    EXPECT_EQ(recording.lookups.size(), kCount + kCount / 2);
    const ptree reply = flights(0);
    for (uint32_t i = 0; i < kCount; ++i) {
        char icao[8];
        std::snprintf(icao, sizeof icao, "%06X", address(i));
        SCOPED_TRACE(icao);
        const ptree* object = aircraftIn(reply, icao);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->get<uint32_t>("F"), i % 2 == 0 ? kStart : kStart + 401);
    }
}

TEST_F(AircraftTableTest, RecentAircraftByClassAndTheMlatMark) {
    settings.flightExpireTime = 3600;
    table = makeTable();
    feed(TestFrame(0x111111, kStart, 11));
    feed(TestFrame(0x222222, kStart, 17));
    feed(TestFrame(0x333333, kStart, 18).controlField(2));
    feed(TestFrame(0x444444, kStart, 18).controlField(6));  // not a multilateration result
    int modeS = 0, adsb = 0, mlat = 0;
    table->countRecentAircraft(modeS, adsb, mlat);
    EXPECT_EQ(modeS, 2);
    EXPECT_EQ(adsb, 1);
    EXPECT_EQ(mlat, 1);

    now = kStart + 20;
    table->countRecentAircraft(modeS, adsb, mlat);
    EXPECT_EQ(modeS + adsb + mlat, 0);

    EXPECT_EQ(aircraft(0, "333333").get<std::string>("MLAT"), "true");
    feed(TestFrame(0x333333, kStart + 60, 11));
    EXPECT_EQ(aircraft(0, "333333").get<std::string>("MLAT"), "true");
    feed(TestFrame(0x333333, kStart + 61, 11));
    EXPECT_EQ(aircraft(epoch, "333333").get<std::string>("MLAT"), "false");
}

// The counts kept as aircraft change must be what a walk over every aircraft
// finds, through new aircraft, class changes, silence, closed flights, a
// clock that steps back and forth and readers whose clock runs ahead.
TEST_F(AircraftTableTest, RecentCountsKeptAsAWalkFindsThem) {
    struct Counts {
        int modeS = 0, adsb = 0, mlat = 0;
        bool operator==(const Counts& o) const { return modeS == o.modeS && adsb == o.adsb && mlat == o.mlat; }
    };
    auto kept = [&] {
        Counts c;
        table->countRecentAircraft(c.modeS, c.adsb, c.mlat);
        return c;
    };
    auto walked = [&] {
        Counts c;
        table->forEachAircraft([&](const StatsAircraft& a) {
            if (a.isFlightClosed() || secondsSince(a.lastMessageTime(), now) > 19) return;
            ++(a.isMlat() ? c.mlat : a.isAdsb() ? c.adsb : c.modeS);
        });
        return c;
    };
    int checks = 0;
    int seenMlat = 0;
    int seenAdsb = 0;
    auto check = [&](uint32_t readerClock) {
        now = readerClock;
        const Counts k = kept();
        const Counts w = walked();
        SCOPED_TRACE(testing::Message() << "reader clock " << int64_t(readerClock) - kStart);
        EXPECT_TRUE(k == w) << k.modeS << "/" << k.adsb << "/" << k.mlat << " kept, " << w.modeS << "/" << w.adsb << "/"
                            << w.mlat << " walked";
        ++checks;
        seenMlat += k.mlat > 0;
        seenAdsb += k.adsb > 0;
    };
    auto at = [&](uint32_t second, uint32_t address, int df, int cf = -1) {
        TestFrame frame(address, kStart + second, df);
        if (cf >= 0) frame.controlField(cf);
        table->handleMessage(frame.message, frame.data);
    };

    // A: Mode S only, heard every 7 s; B: DF11, then DF17, then MLAT results
    // until 20, then Mode S replies (the mark falls 60 s after the last
    // result); C: ADS-B, silent from 25 to 130 (its flight closes at 86);
    // D: heard once at 40.
    for (uint32_t t = 0; t < 200; ++t) {
        if (t % 7 == 0) at(t, 0xA00001, 11);
        if (t < 5) at(t, 0xB00002, 11);
        if (t >= 5 && t < 10) at(t, 0xB00002, 17);
        if (t >= 10 && t < 20) at(t, 0xB00002, 18, 2);
        if (t >= 20 && t % 3 == 0) at(t, 0xB00002, 11);
        if (t < 25 || t >= 130) at(t, 0xC00003, 17);
        if (t == 40) at(t, 0xD00004, 18, 6);  // not a multilateration result: Mode S
        check(kStart + t);
        check(kStart + t + 1);  // a reader's clock a second ahead of the messages
    }
    // The clock steps back a day, messages come stamped so, then it comes back.
    for (uint32_t t = 0; t < 40; ++t) {
        const uint32_t back = 200 - 86400 + t;
        if (t % 2 == 0) at(back, 0xA00001, 17);
        if (t == 30) at(back, 0xE00005, 11);
        check(kStart + back);
    }
    for (uint32_t t = 240; t < 300; ++t) {
        at(t, 0xC00003, 18, 3);
        check(kStart + t);
        check(kStart + t + 25);
    }
    EXPECT_EQ(checks, 200 * 2 + 40 + 60 * 2);
    EXPECT_GT(seenMlat, 0);
    EXPECT_GT(seenAdsb, 0);
}

TEST_F(AircraftTableTest, IncrementalReplies) {
    feed(TestFrame(kAddress, kStart).squawk(0x7700).altitude(35000).callsign("ABC123").signal(100).sourceId("rx1"));
    const ptree full = aircraft(0);
    EXPECT_EQ(keysOf(full), "SQ A SID C AB L F Z CS R Y I CFL MC");
    EXPECT_EQ(full.get<std::string>("SQ"), "7700");
    EXPECT_EQ(full.get<std::string>("A"), "35000");
    EXPECT_EQ(full.get<std::string>("SID"), "rx1");
    EXPECT_EQ(full.get<std::string>("CFL"), "/img/flags/Ireland.bmp");
    EXPECT_EQ(full.get<std::string>("MC"), "Ireland");

    // Nothing new: nothing sent.
    EXPECT_TRUE(flights(epoch).get_child("flights").empty());

    feed(TestFrame(kAddress, kStart + 1).altitude(35100).signal(100).sourceId("rx1"));
    EXPECT_EQ(keysOf(aircraft(epoch)), "A C Z I");

    // A client from before a restart holds a larger epoch: it gets everything.
    EXPECT_EQ(keysOf(aircraft(epoch + 1000)), keysOf(full));

    // Small addresses keep six digits.
    feed(TestFrame(0x00ABCD, kStart + 1));
    EXPECT_NE(aircraftIn(flights(0), "00ABCD"), nullptr);
}

TEST_F(AircraftTableTest, StaleValuesAreCancelled) {
    feed(TestFrame(kAddress, kStart).altitude(35000));
    flights(0);
    const uint64_t seen = epoch;
    now = kStart + 30;
    EXPECT_EQ(aircraft(seen).count("A"), 0u);
    now = kStart + 31;
    const ptree cancelled = aircraft(seen);
    EXPECT_EQ(cancelled.get<std::string>("A"), "");
    EXPECT_EQ(cancelled.get<std::string>("Y"), "true");
    // Once for every client: not again to one that sends back the epoch of that reply.
    EXPECT_EQ(aircraft(epoch).count("A"), 0u);
    now = kStart + 32;
    EXPECT_EQ(aircraft(epoch).count("A"), 0u);
    EXPECT_EQ(aircraft(0).get<std::string>("A"), "");

    // The same value again after going stale is sent again.
    feed(TestFrame(kAddress, kStart + 40).altitude(35000));
    EXPECT_EQ(aircraft(epoch).get<std::string>("A"), "35000");
}

TEST_F(AircraftTableTest, DeclinationOnlyOnceAPositionIsKnown) {
    feed(TestFrame(kAddress, kStart).altitude(10000));
    feed(TestFrame(kAddress, kStart + 1).position(51.5, 0.5));
    EXPECT_EQ(aircraft(0).count("TAM"), 0u);
    feed(TestFrame(kAddress, kStart + 2).altitude(10000));
    EXPECT_EQ(aircraft(0).get<std::string>("TAM"), "0.200000003");
}

TEST_F(AircraftTableTest, DistanceAndAzimuthFromTheReceiver) {
    settings.receiver = ReceiverLocation::Position{50, 10};
    table = makeTable();
    feed(TestFrame(kAddress, kStart).position(51, 10));
    const ptree object = aircraft(0);
    EXPECT_NEAR(object.get<double>("D"), 60.06, 0.01);  // nautical miles
    EXPECT_EQ(object.get<double>("AZ"), 0.0);
    settings.metric = true;
    table = makeTable();
    feed(TestFrame(kAddress, kStart).position(50, 11));
    EXPECT_NEAR(aircraft(0).get<double>("D"), 71.5, 0.1);
}

TEST_F(AircraftTableTest, TouchDownZeroesTheVerticalRate) {
    feed(TestFrame(kAddress, kStart).ground(false));
    feed(TestFrame(kAddress, kStart).verticalRate(-800));
    const uint64_t seen = (flights(0), epoch);
    feed(TestFrame(kAddress, kStart + 1).ground(true));
    const ptree object = aircraft(seen);
    EXPECT_EQ(object.get<std::string>("G"), "true");
    EXPECT_EQ(object.get<std::string>("V"), "0");
}

TEST_F(AircraftTableTest, TracksOfTheSelectedAircraftAndAfterAReset) {
    feed(TestFrame(kAddress, kStart).position(50, 10).altitude(10000));
    feed(TestFrame(0x111111, kStart).position(40, 10).altitude(10000));
    const uint64_t seen = (flights(0), epoch);
    feed(TestFrame(kAddress, kStart + 1).position(50, 10.01).altitude(11000));

    const ptree reply = flights(seen, kAddress, seen);
    const ptree* selected = aircraftIn(reply, "4CA123");
    ASSERT_NE(selected, nullptr);
    ASSERT_EQ(selected->get_child("TRACK").size(), 1u);  // only the point after `seen`
    EXPECT_EQ(selected->get_child("TRACK").front().second.front().second.data(), "50.00000");
    EXPECT_EQ(selected->count("I"), 1u);

    const ptree all = flightsReply(*table, true, 0);
    EXPECT_EQ(aircraftIn(all, "4CA123")->get_child("TRACK").size(), 2u);
    EXPECT_EQ(aircraftIn(all, "111111")->get_child("TRACK").size(), 1u);

    // About 60 km in a second: the track is reset and a client holding one must drop it.
    feed(TestFrame(kAddress, kStart + 2).position(50.54, 10.01));
    EXPECT_EQ(aircraft(seen).get<std::string>("FSYNC"), "true");
    EXPECT_EQ(aircraft(0).count("FSYNC"), 0u);
}

TEST_F(AircraftTableTest, ProfileOfOneAircraft) {
    feed(TestFrame(kAddress, kStart).position(50, 10).altitude(10000).speed(400));
    const ptree reply = profileReply(*table, kAddress, 0);
    EXPECT_EQ(keysOf(reply), "altPoints speedPoints epoch");
    EXPECT_EQ(reply.get_child("altPoints").front().second.back().second.data(), "10000");
    EXPECT_TRUE(profileReply(*table, 0x111111, 0).empty());
}

// An aircraft that taxied for 20 s at 15 knots, then took off; answers the epoch
// of the table in the middle of the taxi.
uint64_t taxiAndTakeOff(AircraftTable& table, uint32_t& now) {
    uint64_t midTaxi = 0;
    uint32_t t = 0;
    for (; t < 20; ++t) {
        TestFrame taxi(kAddress, kStart + t);
        now = kStart + t;
        table.handleMessage(taxi.position(50 + t * 0.0001, 10).ground(true).speed(15).message, taxi.data);
        if (t == 9) midTaxi = table.epoch();
    }
    for (int speed : {120, 150, 170, 200}) {
        TestFrame climb(kAddress, kStart + t);
        now = kStart + t;
        climb.position(50 + t * 0.0001, 10).ground(false).altitude(300 * int(t - 19)).speed(speed);
        table.handleMessage(climb.message, climb.data);
        ++t;
    }
    return midTaxi;
}

std::string profileText(AircraftTable& table, uint64_t trackSince) {
    std::ostringstream text;
    boost::property_tree::write_json(text, profileReply(table, kAddress, trackSince), false);
    return text.str();
}

TEST_F(AircraftTableTest, AProfileGivesTheSameAnswerEveryTimeItIsAsked) {
    const uint64_t midTaxi = taxiAndTakeOff(*table, now);
    // The answers of a table asked once.
    const std::string full = profileText(*table, 0);
    auto fresh = makeTable();
    taxiAndTakeOff(*fresh, now);
    const std::string fromMidTaxi = profileText(*fresh, midTaxi);
    auto answerTo = [&](uint64_t since) { return since == 0 ? full : fromMidTaxi; };

    // The full profile has the ground roll (one point in 6 s) and the take-off.
    EXPECT_NE(full.find("\"altPoints\":[[\"1700000000000\",\"0\"],[\"1700000005000\",\"0\"]"), std::string::npos)
        << full;
    EXPECT_NE(full.find("\"takeOff\""), std::string::npos) << full;
    EXPECT_NE(fromMidTaxi.find("\"0\"]"), std::string::npos) << fromMidTaxi;  // ground points from mid-taxi on

    const struct {
        const char* what;
        std::vector<uint64_t> asked;  // the "tid" of each request, in order
    } cases[] = {
        {"the page selects the aircraft three times", {0, 0, 0}},
        {"a second viewer asks for the rest in between", {0, midTaxi, 0}},
        {"the rest asked twice", {midTaxi, midTaxi}},
        {"the full profile after the rest", {midTaxi, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        table = makeTable();
        taxiAndTakeOff(*table, now);
        for (size_t i = 0; i < c.asked.size(); ++i) {
            EXPECT_EQ(profileText(*table, c.asked[i]), answerTo(c.asked[i])) << "request " << i + 1;
        }
    }
}

TEST_F(AircraftTableTest, RecordingWorkerWritesBack) {
    feed(TestFrame(kAddress, kStart).callsign("ABC123"));
    feed(TestFrame(kAddress, kStart + 1).callsign("ABC123"));
    feed(TestFrame(kAddress, kStart + 2).callsign("XYZ9"));
    ASSERT_EQ(recording.routes.size(), 2u);
    EXPECT_EQ(recording.routes[1].callsign, "XYZ9");
    EXPECT_EQ(recording.routes[1].address, kAddress);

    const uint64_t seen = (flights(0), epoch);
    table->setDbRecord(kAddress, {{DbModeSCountry, "Eire"}, {DbRegistration, "EI-ABC"}});
    table->setRoute(kAddress, "FCO-LHR");
    const ptree object = aircraft(seen);
    EXPECT_EQ(keysOf(object), "FR MC RG I");
    EXPECT_EQ(object.get<std::string>("RG"), "EI-ABC");
    // The next message takes the database's country in place of the address block's.
    feed(TestFrame(kAddress, kStart + 3));
    EXPECT_EQ(aircraft(seen).get<std::string>("MC"), "Eire");

    // Closed: late answers are dropped.
    now = kStart + 70;
    flights(0);
    table->setDbRecord(kAddress, {{DbRegistration, "EI-XYZ"}});
    table->setRoute(kAddress, "LHR-FCO");
    const ptree closed = aircraft(0);
    EXPECT_EQ(closed.count("RG") + closed.count("FR"), 0u);
}

// Messages stamped with one second while the readers' clock already shows the
// next: the table is walked once for the new second, not at every turn.
TEST_F(AircraftTableTest, ReceiveTimeAndReadersClockTakeNoTurnsAtWalkingTheTable) {
    feed(TestFrame(kAddress, kStart).position(50, 10));
    const uint64_t before = table->epoch();
    now = kStart + 1;
    int modeS = 0;
    int adsb = 0;
    int mlat = 0;
    for (int i = 0; i < 100; ++i) {
        TestFrame frame(kAddress, kStart);
        table->handleMessage(frame.message, frame.data);  // one epoch a message
        table->countRecentAircraft(modeS, adsb, mlat);
    }
    EXPECT_LE(table->epoch() - before, 100u + 2u);
}

namespace {

// A page that goes on from the epoch of its last reply.
struct Page {
    void apply(const ptree& reply) {
        epoch = reply.get<uint64_t>("epoch");
        mergeFlights(aircraft, reply.get_child("flights"));
    }

    PageCopy aircraft;
    uint64_t epoch = 0;
};

}  // namespace

// Pages that stop polling for a while (a background tab polls once a minute)
// and come back across a flight's close: whatever each slept through, at a
// quiet point it holds what a page that asks for everything gets.
TEST_F(AircraftTableTest, APageThatSleptThroughAFlightsCloseHoldsWhatAFreshOneGets) {
    struct Sleeper {
        const char* what;
        uint32_t lastPoll;  // seconds after the start
        uint32_t wake;
    };
    const Sleeper sleepers[] = {
        {"polls every second", 80, 0},
        {"wakes while the flight is closed", 5, 67},
        {"wakes as the aircraft is heard again", 5, 70},
        {"wakes after the new flight began", 6, 71},
        {"sleeps through the close from before the last message", 3, 78},
    };
    std::vector<Page> pages(sizeof sleepers / sizeof sleepers[0]);
    bool sawResync = false;
    for (uint32_t t = 0; t <= 80; ++t) {
        now = kStart + t;
        // A: a whole flight for six seconds, then silent past the close, then
        // heard again with positions only. B all along.
        if (t <= 5) {
            TestFrame frame(kAddress, now, t == 3 ? 18 : 17);
            if (t == 3) frame.controlField(2);
            feed(frame.callsign("ABC123")
                     .squawk(0x1234)
                     .position(50 + t * 0.01, 10)
                     .altitude(30000)
                     .speed(400)
                     .track(90)
                     .verticalRate(-500)
                     .signal(120)
                     .sourceId("rx1"));
        }
        if (t == 2) {
            table->setDbRecord(kAddress, {{DbRegistration, "EI-ABC"}, {DbType, "A320"}});
            table->setRoute(kAddress, "DUB-LHR");
        }
        if (t >= 70) feed(TestFrame(kAddress, now).position(51 + t * 0.001, 11).altitude(20000).sourceId("rx1"));
        feed(TestFrame(0x111111, now).position(40, 10).altitude(10000 + t));
        for (size_t i = 0; i < pages.size(); ++i) {
            if (t > sleepers[i].lastPoll && t < sleepers[i].wake) continue;
            const ptree reply = flights(pages[i].epoch);
            if (t == 70 && i == 0) {
                // A page that saw the close gets the new flight, and no cancel.
                const ptree* object = aircraftIn(reply, "4CA123");
                ASSERT_NE(object, nullptr);
                for (const auto& child : *object) EXPECT_FALSE(child.second.data().empty()) << child.first;
            }
            // The old flight's track goes too.
            if (t == sleepers[i].wake && aircraftIn(reply, "4CA123")) {
                sawResync = sawResync || aircraftIn(reply, "4CA123")->count("FSYNC") == 1;
            }
            pages[i].apply(reply);
        }
    }
    Page fresh;
    fresh.apply(flights(0));
    ASSERT_EQ(fresh.aircraft.count("4CA123"), 1u);
    EXPECT_EQ(fresh.aircraft["4CA123"].count("CS"), 0u);
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(sleepers[i].what);
        EXPECT_EQ(pages[i].aircraft, fresh.aircraft);
    }
    EXPECT_TRUE(sawResync);
}

// With nothing else to run the expiry, the message that starts the next flight
// also closes the last one: no client ever sees the "R".
TEST_F(AircraftTableTest, AFlightClosedAndBegunByOneMessageLeavesNothingOfTheLastOnAPage) {
    feed(TestFrame(kAddress, kStart).callsign("ABC123").speed(400).altitude(30000));
    Page page;
    page.apply(flights(0));
    feed(TestFrame(kAddress, kStart + 100).altitude(20000));
    page.apply(flights(page.epoch));
    Page fresh;
    fresh.apply(flights(0));
    EXPECT_EQ(fresh.aircraft["4CA123"].count("CS"), 0u);
    EXPECT_EQ(page.aircraft, fresh.aircraft);
}

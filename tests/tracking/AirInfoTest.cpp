#include "tracking/AirInfo.h"

#include "core/LogCapture.h"
#include "tracking/AircraftTable.h"
#include "tracking/BaseStationDb.h"
#include "tracking/StatsAircraft.h"
#include "tracking/TrackingDbSupport.h"
#include "tracking/AircraftTestSupport.h"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

constexpr uint32_t kAddress = 0x4CA123;
constexpr std::chrono::milliseconds kShortWait{1};

// Polls until `done` holds or five seconds pass.
template <typename Condition>
bool eventually(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class AirInfoTest : public ::testing::Test {
protected:
    AirInfoTest() : path(dir.file("basestation.sqb")) { makeBaseStationDb(path); }

    void makeWorker(bool withDb, const std::string& routes = "",
                    std::chrono::milliseconds drainLimit = AirInfo::kDrainLimit) {
        if (withDb) {
            db = std::make_unique<BaseStationDb>(path, false, nullptr, kShortWait);
            db->open();
        }
        airInfo = std::make_unique<AirInfo>(db.get(), routes, drainLimit);
        AircraftTableSettings settings;
        settings.flightExpireTime = 60;
        table = std::make_unique<AircraftTable>(settings, airInfo.get(),
                                                [this] { return std::chrono::system_clock::from_time_t(now); });
        airInfo->setAircraftTable(table.get());
    }

    void feed(TestFrame frame) { table->handleMessage(frame.message, frame.data); }

    std::string flightsValue(const std::string& sql) { return SqliteFixture(path).value(sql); }

    std::string route() {
        const boost::property_tree::ptree reply = flightsReply(*table, false, 0);
        const auto* aircraft = aircraftIn(reply, "4CA123");
        return aircraft ? aircraft->get<std::string>("FR", "") : "";
    }

    LogCapture log;
    TempDir dir;
    std::string path;
    uint32_t now = 1700000000;
    std::unique_ptr<BaseStationDb> db;
    std::unique_ptr<AirInfo> airInfo;
    std::unique_ptr<AircraftTable> table;
};

}  // namespace

TEST_F(AirInfoTest, ANewAircraftGetsItsRowsAndItsFlightIsClosedAtStop) {
    makeWorker(true);
    airInfo->start();
    feed(TestFrame(kAddress, now).callsign("ELY001"));
    ASSERT_TRUE(eventually([&] { return flightsValue("SELECT COUNT(*) FROM Flights") == "1"; }));
    // The flight is the aircraft's once the worker has handed its id over.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(table->mutex());
        return table->find(kAddress)->flightStatistics().flightOpen;
    }));
    table->flush();  // queued just before stop: still carried out
    airInfo->stop();
    EXPECT_EQ(flightsValue("SELECT ModeS, Country FROM Aircraft"), "4CA123|Ireland");
    EXPECT_EQ(flightsValue("SELECT Callsign, EndTime IS NOT NULL FROM Flights"), "ELY001|1");
}

TEST_F(AirInfoTest, AFlightOpenedForAnAircraftThatHasGoneIsClosedAtOnce) {
    makeWorker(true);
    airInfo->queueAircraftLookup(kAddress);  // never in the table
    airInfo->start();
    airInfo->stop();
    EXPECT_EQ(flightsValue("SELECT COUNT(*), COUNT(EndTime) FROM Flights"), "1|1");
}

TEST_F(AirInfoTest, WithoutDatabasesCommandsDoNothing) {
    makeWorker(false);
    airInfo->start();
    feed(TestFrame(kAddress, now).callsign("ELY001"));
    table->flush();
    airInfo->stop();
    EXPECT_EQ(airInfo->queueSize(), 0u);
    EXPECT_EQ(flightsValue("SELECT COUNT(*) FROM Aircraft"), "0");
}

TEST_F(AirInfoTest, RoutesComeFromTheLatestRowOfTheFlight) {
    const std::string routes = dir.file("routes.sqb");
    SqliteFixture(routes).execFile(fixturePath("flightroutes.sql"));
    makeWorker(false, routes);
    airInfo->start();
    struct Case {
        const char* callsign;
        const char* route;
    };
    const Case cases[] = {
        {"ELY001", "LLBG-KJFK"},  // the later of two rows
        {"ELY002", "LLBG-KJFK"},  // a NULL route changes nothing
        {"ZZZ999", "LLBG-KJFK"},  // nor does an unknown flight
    };
    feed(TestFrame(kAddress, now));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callsign);
        auto command = std::make_shared<AirInfoCommand>();
        command->address = kAddress;
        command->callsign = c.callsign;
        airInfo->push(command);
        ASSERT_TRUE(eventually([&] { return airInfo->queueSize() == 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(eventually([&] { return route() == c.route; }));
    }
    airInfo->stop();
}

TEST_F(AirInfoTest, TheQueueHoldsOneLookupPerAddressAndABoundedNumber) {
    makeWorker(false);
    airInfo->queueAircraftLookup(kAddress);
    airInfo->queueAircraftLookup(kAddress);
    auto route = std::make_shared<AirInfoCommand>();
    route->address = kAddress;
    route->callsign = "ELY001";
    airInfo->push(route);
    auto newer = std::make_shared<AirInfoCommand>(*route);
    newer->callsign = "ELY002";
    airInfo->push(newer);
    EXPECT_EQ(airInfo->queueSize(), 2u);
    EXPECT_EQ(route->callsign, "ELY002");  // the waiting lookup asks for the newest callsign

    for (uint32_t address = 1; address <= AirInfo::kMaxQueuedLookups + 10; ++address) {
        airInfo->queueAircraftLookup(address);
    }
    EXPECT_EQ(airInfo->queueSize(), AirInfo::kMaxQueuedLookups);
    FlightRecord flight;
    flight.flightId = 1;
    airInfo->queueCloseFlights({flight});  // closing flights is never dropped
    EXPECT_EQ(airInfo->queueSize(), AirInfo::kMaxQueuedLookups + 1);
}

TEST_F(AirInfoTest, StopGivesUpOnALockedDatabaseAfterItsDrainLimit) {
    makeWorker(true, "", std::chrono::milliseconds(50));
    SqliteFixture other(path);
    other.exec("BEGIN EXCLUSIVE;");
    for (int64_t id = 1; id <= 20; ++id) {
        FlightRecord flight;
        flight.flightId = id;
        airInfo->queueCloseFlights({flight});
    }
    airInfo->start();
    const auto started = std::chrono::steady_clock::now();
    airInfo->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    bool named = false;
    for (const auto& line : log.lines()) named |= line.rfind("AirInfo: ", 0) == 0;
    EXPECT_TRUE(named);
    EXPECT_GE(log.count("Flights left open: 1"), 1u);  // the batch tried twice, then named
    other.exec("ROLLBACK;");
}

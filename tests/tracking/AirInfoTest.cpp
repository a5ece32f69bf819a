#include "tracking/AirInfo.h"

#include "core/LogCapture.h"
#include "tracking/AircraftTable.h"
#include "tracking/BaseStationDb.h"
#include "tracking/StatsAircraft.h"
#include "tracking/TrackingDbSupport.h"
#include "tracking/AircraftTestSupport.h"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr uint32_t kAddress = 0x4CA123;
constexpr std::chrono::milliseconds kShortWait{1};
// A limit or a wait that no run of a test reaches, however busy the machine.
constexpr std::chrono::hours kLongerThanTheTest{1};

// Polls until `done` holds or 30 seconds pass: what a test waits for comes at
// once on an idle machine and may take seconds on a busy one; only what never
// comes is a fault.
template <typename Condition>
bool eventually(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A job kept for a lock is tried again after 1 ms, doubling up to 8 ms.
AirInfoSettings quickRetries() {
    AirInfoSettings settings;
    settings.retryWait = kShortWait;
    settings.retryWaitMax = std::chrono::milliseconds(8);
    return settings;
}

class AirInfoTest : public ::testing::Test {
protected:
    AirInfoTest() : path(dir.file("basestation.sqb")) { makeBaseStationDb(path); }

    void makeWorker(bool withDb, const std::string& routes = "", AirInfoSettings settings = AirInfoSettings()) {
        if (withDb) {
            db = std::make_unique<BaseStationDb>(path, false, nullptr, kShortWait);
            db->open();
        }
        airInfo = std::make_unique<AirInfo>(db.get(), routes, settings);
        AircraftTableSettings tableSettings;
        tableSettings.flightExpireTime = 60;
        table = std::make_unique<AircraftTable>(tableSettings, airInfo.get(),
                                                [this] { return std::chrono::system_clock::from_time_t(now); });
        airInfo->setAircraftTable(table.get());
    }

    void feed(TestFrame frame) { table->handleMessage(frame.message, frame.data); }

    std::string flightsValue(const std::string& sql) { return SqliteFixture(path).value(sql); }

    // The file holds `aircraft` aircraft, each with one Flights row, closed.
    void expectOneClosedFlightEach(const std::string& aircraft) {
        EXPECT_EQ(flightsValue("SELECT COUNT(*) FROM Aircraft"), aircraft);
        EXPECT_EQ(flightsValue("SELECT COUNT(*), COUNT(EndTime), COUNT(DISTINCT AircraftID) FROM Flights"),
                  aircraft + "|" + aircraft + "|" + aircraft);
    }

    bool flightOpen(uint32_t address) { return table->hasOpenFlight(address); }

    size_t linesStartingWith(const std::string& start) {
        size_t n = 0;
        for (const auto& line : log.lines()) n += line.rfind(start, 0) == 0;
        return n;
    }

    size_t errorLines() {
        size_t n = 0;
        for (const auto& line : log.entries()) n += line.level == 1;
        return n;
    }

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
    ASSERT_TRUE(eventually([&] { return flightOpen(kAddress); }));
    table->flush();  // queued just before stop: still carried out
    airInfo->stop();
    EXPECT_EQ(flightsValue("SELECT ModeS, Country FROM Aircraft"), "4CA123|Ireland");
    EXPECT_EQ(flightsValue("SELECT Callsign, EndTime IS NOT NULL FROM Flights"), "ELY001|1");
}

TEST_F(AirInfoTest, AWorkerThatOutlivesItsTableWritesNothingIntoIt) {
    makeWorker(true);
    feed(TestFrame(kAddress, now).callsign("ELY001"));
    table.reset();  // whatever the order of stopping, the worker's writes find no table
    airInfo->start();
    ASSERT_TRUE(eventually([&] { return flightsValue("SELECT COUNT(EndTime) FROM Flights") == "1"; }));
    airInfo->stop();
    EXPECT_EQ(flightsValue("SELECT ModeS FROM Aircraft"), "4CA123");
}

TEST_F(AirInfoTest, AFlightOpenedForAnAircraftThatHasGoneIsClosedAtOnce) {
    makeWorker(true);
    airInfo->queueAircraftLookup(kAddress, now);  // never in the table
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
        airInfo->push(std::make_shared<AirInfoCommand>(AirInfoCommand::routeLookup(kAddress, c.callsign)));
        ASSERT_TRUE(eventually([&] { return airInfo->idle(); }));  // carried out, not only taken from the queue
        EXPECT_EQ(route(), c.route);
    }
    airInfo->stop();
}

TEST_F(AirInfoTest, WithoutARouteFileNoRouteLookupTakesRoom) {
    makeWorker(false);
    airInfo->push(std::make_shared<AirInfoCommand>(AirInfoCommand::routeLookup(kAddress, "ELY001")));
    EXPECT_EQ(airInfo->queueSize(), 0u);
}

TEST_F(AirInfoTest, TheQueueHoldsOneLookupPerAddressAndABoundedNumber) {
    makeWorker(false, "routes.sqb");  // never opened: the worker does not start
    airInfo->queueAircraftLookup(kAddress, now);
    airInfo->queueAircraftLookup(kAddress, now);
    auto route = std::make_shared<AirInfoCommand>(AirInfoCommand::routeLookup(kAddress, "ELY001"));
    airInfo->push(route);
    auto newer = std::make_shared<AirInfoCommand>(*route);
    newer->callsign = "ELY002";
    airInfo->push(newer);
    EXPECT_EQ(airInfo->queueSize(), 2u);
    EXPECT_EQ(route->callsign, "ELY002");  // the waiting lookup asks for the newest callsign

    for (uint32_t address = 1; address <= AirInfoSettings::kMaxQueuedLookups + 10; ++address) {
        airInfo->queueAircraftLookup(address, now);
    }
    EXPECT_EQ(airInfo->queueSize(), AirInfoSettings::kMaxQueuedLookups);  // the rest is put off, not queued
    FlightRecord flight;
    flight.flightId = 1;
    airInfo->queueCloseFlights({flight});  // closing flights is never put off
    EXPECT_EQ(airInfo->queueSize(), AirInfoSettings::kMaxQueuedLookups + 1);
}

// A burst of new aircraft far past the queue's bound: the lookups that do
// not fit are put off and asked again once there is room, so every aircraft
// gets its rows and its flight. The log says so, once each way. The stop's
// closes, far past the bound of flights to close, are all written.
TEST_F(AirInfoTest, ABurstPastTheBoundLosesNoAircraftAndNoFlight) {
    AirInfoSettings settings;
    settings.maxQueuedLookups = 4;
    settings.maxQueuedFlights = 4;
    makeWorker(true, "", settings);
    constexpr uint32_t kFirst = 0x4CA000;
    constexpr uint32_t kBurst = 40;
    for (uint32_t i = 0; i < kBurst; ++i) feed(TestFrame(kFirst + i, now));
    feed(TestFrame(kFirst, now + 1));  // heard again while put off: still one lookup
    airInfo->start();
    ASSERT_TRUE(eventually([&] { return airInfo->idle(); }));
    for (uint32_t i = 0; i < kBurst; ++i) EXPECT_TRUE(flightOpen(kFirst + i)) << i;
    table->flush();
    airInfo->stop();
    const std::string all = std::to_string(kBurst);
    expectOneClosedFlightEach(all);
    EXPECT_EQ(log.count("AirInfo: queue full (4 lookups, 0 flights to close waiting): aircraft lookup 4CA004 put "
                        "off, and every new job that does not fit until there is room"),
              1u);
    EXPECT_EQ(log.count("AirInfo: put off while the queue was full, asked again: 36 aircraft lookups, 0 route lookups"),
              1u);
    EXPECT_EQ(linesStartingWith("AirInfo: dropped"), 0u);
}

// New aircraft that arrive together are written together: one transaction
// for many lookups, not one per row (each commit is a sync of the file).
TEST_F(AirInfoTest, LookupsWaitingTogetherAreWrittenInOneTransaction) {
    CountingVfs vfs;  // before the file is opened
    makeWorker(true);
    constexpr uint32_t kFirst = 0x4CA000;
    constexpr uint32_t kBurst = 100;
    for (uint32_t i = 0; i < kBurst; ++i) feed(TestFrame(kFirst + i, now));
    const uint64_t before = vfs.writeTransactions;
    airInfo->start();
    ASSERT_TRUE(eventually([&] { return airInfo->idle(); }));
    EXPECT_LE(vfs.writeTransactions - before, 2u);
    table->flush();
    airInfo->stop();
    db->close();  // while the counting layer is there
    EXPECT_EQ(flightsValue("SELECT COUNT(*), COUNT(EndTime) FROM Flights"), "100|100");
}

// A lock met at the end of a batch (another program reading the file when
// the batch commits) undoes the whole batch, which is written again later:
// no row is lost or made twice, and no aircraft keeps the id of a flight that
// was undone.
TEST_F(AirInfoTest, ALockAtTheCommitOfABatchLosesAndDoublesNothing) {
    makeWorker(true, "", quickRetries());
    airInfo->start();
    feed(TestFrame(0x4C0000, now).callsign("C4C0000"));
    ASSERT_TRUE(eventually([&] { return airInfo->idle() && flightOpen(0x4C0000); }));

    SqliteFixture reader(path);
    reader.exec("BEGIN; SELECT COUNT(*) FROM Flights;");  // holds the file's shared lock
    constexpr uint32_t kFirst = 0x4CA000;
    constexpr uint32_t kBurst = 20;
    for (uint32_t i = 0; i < kBurst; ++i) {
        const uint32_t address = kFirst + i;
        feed(TestFrame(address, now).callsign("C" + BaseStationDb::modeSText(address)));
    }
    ASSERT_TRUE(eventually([&] { return linesStartingWith("AirInfo: database locked; ") > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a few tries more
    reader.exec("COMMIT;");
    ASSERT_TRUE(eventually([&] { return airInfo->idle(); }));
    for (uint32_t i = 0; i < kBurst; ++i) EXPECT_TRUE(flightOpen(kFirst + i)) << i;
    table->flush();
    airInfo->stop();
    const std::string all = std::to_string(kBurst + 1);
    expectOneClosedFlightEach(all);
    // Every row was closed with the summary of its own aircraft.
    EXPECT_EQ(flightsValue("SELECT COUNT(*) FROM Flights f JOIN Aircraft a USING (AircraftID) "
                           "WHERE f.Callsign = 'C' || a.ModeS"),
              all);
}

TEST_F(AirInfoTest, StopGivesUpOnALockedDatabaseAfterItsDrainLimitAndNamesTheFlightsLeftOpen) {
    AirInfoSettings settings;
    settings.drainLimit = std::chrono::milliseconds(50);
    settings.retryWait = kShortWait;
    makeWorker(true, "", settings);
    SqliteFixture other(path);
    other.exec("BEGIN EXCLUSIVE;");
    std::string named;
    for (int64_t id = 1; id <= 20; ++id) {
        FlightRecord flight;
        flight.flightId = id;
        flight.address = 0x4CA000 + uint32_t(id);
        airInfo->queueCloseFlights({flight});
        named += " " + BaseStationDb::modeSText(flight.address) + "/" + std::to_string(id);
    }
    airInfo->start();
    // The file stays held: only the drain limit can end the stop.
    airInfo->stop();
    // The batch in hand, kept for its retries, is named with those still
    // queued, by aircraft and row.
    EXPECT_EQ(log.count("AirInfo: 20 commands left at stop; flights left open:" + named), 1u);
    other.exec("ROLLBACK;");
}

// A lock far longer than the database's own wait (the
// scale of a 60 s lock against 5 s) loses no aircraft, no flight and no close,
// and makes no row twice.
TEST_F(AirInfoTest, ALockLongerThanTheWaitLosesNoAircraftAndNoFlightClose) {
    CountingVfs vfs;                       // before the file is opened
    makeWorker(true, "", quickRetries());  // the database waits 5 x 1 ms per statement
    airInfo->start();
    constexpr uint32_t kFirst = 0x4CA000;
    constexpr uint32_t kOld = 10;
    for (uint32_t i = 0; i < kOld; ++i) feed(TestFrame(kFirst + i, now).callsign("OLD" + std::to_string(i)));
    ASSERT_TRUE(eventually([&] { return airInfo->idle(); }));
    ASSERT_EQ(flightsValue("SELECT COUNT(*) FROM Flights"), std::to_string(kOld));

    SqliteFixture other(path);
    other.exec("BEGIN EXCLUSIVE;");
    const uint64_t refused = vfs.refusedLocks;
    // While the file is held: the first flights end (60 s of silence) and new
    // aircraft are heard.
    now += 61;
    constexpr uint32_t kSecond = 0x4CB000;
    constexpr uint32_t kNew = 30;
    for (uint32_t i = 0; i < kNew; ++i) feed(TestFrame(kSecond + i, now).callsign("NEW" + std::to_string(i)));
    // The worker's batch meets the lock through ten of the database's whole
    // waits (a first try and five retries each), as 60 s to 5 s.
    constexpr uint64_t kWaitsOutlasted = 10;
    ASSERT_TRUE(eventually(
        [&] { return vfs.refusedLocks - refused >= kWaitsOutlasted * uint64_t(1 + BaseStationDb::kBusyRetries); }));
    EXPECT_FALSE(airInfo->idle());
    other.exec("ROLLBACK;");

    ASSERT_TRUE(eventually([&] { return airInfo->idle(); }));
    for (uint32_t i = 0; i < kNew; ++i) EXPECT_TRUE(flightOpen(kSecond + i)) << i;
    table->flush();
    airInfo->stop();
    const std::string all = std::to_string(kOld + kNew);
    expectOneClosedFlightEach(all);
    EXPECT_EQ(flightsValue("SELECT COUNT(*) FROM Flights WHERE Callsign LIKE 'OLD%' OR Callsign LIKE 'NEW%'"), all);
    // One job met the lock and held the others back until it was gone.
    EXPECT_EQ(linesStartingWith("AirInfo: database locked; "), 1u);
    EXPECT_EQ(linesStartingWith("Flights left open"), 0u);
}

// The close batch of the stop outlives a lock held through
// the stop (the drain limit is longer than the lock).
TEST_F(AirInfoTest, TheCloseBatchOfTheStopWaitsOutALock) {
    makeWorker(true, "", quickRetries());
    airInfo->start();
    for (uint32_t i = 0; i < 10; ++i) feed(TestFrame(kAddress + i, now).callsign("ELY00" + std::to_string(i)));
    ASSERT_TRUE(eventually([&] { return airInfo->idle(); }));

    SqliteFixture other(path);
    other.exec("BEGIN EXCLUSIVE;");
    table->flush();
    std::thread stopping([&] { airInfo->stop(); });
    // The stop's close batch has met the lock and is kept for later tries.
    EXPECT_TRUE(eventually([&] { return linesStartingWith("AirInfo: database locked; ") > 0; }));
    other.exec("ROLLBACK;");
    stopping.join();
    EXPECT_EQ(flightsValue("SELECT COUNT(*), COUNT(EndTime) FROM Flights"), "10|10");
    EXPECT_EQ(linesStartingWith("AirInfo: close of flights"), 1u);  // "... done after N tries"
    EXPECT_EQ(linesStartingWith("AirInfo: 1 commands left"), 0u);
}

// The queue stays bounded; what does not fit is said once, and what it was
// once there is room again: lookups are put off and asked again, closes past
// their bound are dropped and named.
TEST_F(AirInfoTest, AFullQueueSaysOnceWhatItPutsOffAndWhatItDrops) {
    AirInfoSettings settings;
    settings.maxQueuedLookups = 4;
    settings.maxQueuedFlights = 5;
    makeWorker(false, "routes.sqb", settings);  // no such file: only its lookups count
    for (uint32_t address = 1; address <= 6; ++address) airInfo->queueAircraftLookup(address, now);
    airInfo->push(std::make_shared<AirInfoCommand>(AirInfoCommand::routeLookup(7, "ELY007")));
    std::list<FlightRecord> flights;
    for (int64_t id = 1; id <= 8; ++id) {
        FlightRecord flight;
        flight.flightId = id < 8 ? id : 0;  // the last one's row not handed over yet
        flight.address = 0x4CA000 + uint32_t(id);
        flights.push_back(flight);
    }
    airInfo->queueCloseFlights(flights);  // five fit
    EXPECT_EQ(airInfo->queueSize(), 5u);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"AirInfo: queue full (4 lookups, 0 flights to close waiting): aircraft lookup "
                                       "000005 put off, and every new job that does not fit until there is room"});
    airInfo->start();
    airInfo->stop();
    EXPECT_EQ(log.count("AirInfo: put off while the queue was full, asked again: 2 aircraft lookups, 1 route lookups"),
              1u);
    EXPECT_EQ(log.count("AirInfo: dropped while the queue was full: 0 route lookups, 1 closes; "
                        "flights left open: 4CA006/6 4CA007/7 4CA008"),
              1u);
}

// A database that fails every job the same way (here a file
// deleted under the program) logs each failure once, then counts it.
TEST_F(AirInfoTest, RepeatedFailuresAreSummarisedNotRepeated) {
    makeWorker(true);
    airInfo->start();
    feed(TestFrame(kAddress, now));
    ASSERT_TRUE(eventually([&] { return airInfo->idle() && flightOpen(kAddress); }));
    ASSERT_EQ(std::remove(path.c_str()), 0);
    for (uint32_t i = 1; i <= 100; ++i) feed(TestFrame(kAddress + i, now));
    ASSERT_TRUE(eventually([&] { return airInfo->idle(); }));
    const size_t whileFailing = errorLines();
    table->flush();
    airInfo->stop();
    db->close();
    EXPECT_LE(whileFailing, 6u);
    EXPECT_LE(errorLines(), 16u);
    bool summarised = false;
    for (const auto& line : log.lines()) {
        summarised |= line.find(" (99 more)") != std::string::npos || line.find(" (199 more)") != std::string::npos;
    }
    EXPECT_TRUE(summarised);
}

// A blank identification gives an empty callsign, which
// asks for no route and, above all, opens no second flight.
TEST_F(AirInfoTest, ABlankCallsignOpensNoSecondFlight) {
    makeWorker(true);
    airInfo->start();
    feed(TestFrame(kAddress, now).callsign("ELY001"));
    ASSERT_TRUE(eventually([&] { return airInfo->idle() && flightOpen(kAddress); }));
    feed(TestFrame(kAddress, now + 1).callsign(""));
    // A route job pushed with an empty callsign is still a route job: nothing.
    airInfo->push(std::make_shared<AirInfoCommand>(AirInfoCommand::routeLookup(kAddress, "")));
    ASSERT_TRUE(eventually([&] { return airInfo->idle(); }));
    table->flush();
    airInfo->stop();
    EXPECT_EQ(flightsValue("SELECT COUNT(*), COUNT(EndTime) FROM Flights"), "1|1");
}

TEST_F(AirInfoTest, TheTableAsksNoRouteForABlankCallsign) {
    RecordingQueue queue;
    AircraftTableSettings settings;
    AircraftTable recorded(settings, &queue, [this] { return std::chrono::system_clock::from_time_t(now); });
    const TestFrame frames[] = {TestFrame(kAddress, now).callsign("ELY001"), TestFrame(kAddress, now + 1).callsign(""),
                                TestFrame(kAddress, now + 2).callsign("ELY002")};
    for (const TestFrame& frame : frames) recorded.handleMessage(frame.message, frame.data);
    ASSERT_EQ(queue.routes.size(), 2u);
    EXPECT_EQ(queue.routes[0].callsign, "ELY001");
    EXPECT_EQ(queue.routes[1].callsign, "ELY002");
    for (const AirInfoCommand& command : queue.routes) {
        EXPECT_EQ(command.kind, AirInfoCommand::Kind::RouteLookup);
    }
}

// Aircraft first heard while another program holds the file: their rows
// begin when they were first heard, however late the rows are written. A
// flight that ended during the lock keeps what it collected, and its close
// is written as soon as the lock goes, whether or not anything ran the
// expiry since; a later flight of the same aircraft gets a row of its own.
TEST_F(AirInfoTest, FlightsHeardDuringALockBeginWhenFirstHeardAndEndedOnesCloseOnceItGoes) {
    makeWorker(true, "", quickRetries());  // flights end after 60 s of silence
    airInfo->start();
    SqliteFixture other(path);
    other.exec("BEGIN EXCLUSIVE;");
    const uint32_t start = now;
    constexpr uint32_t kEnded = 0x4CA001;    // silent from the start: ends at an expiry pass
    constexpr uint32_t kAgain = 0x4CA002;    // ends too, then heard again: a second flight
    constexpr uint32_t kSilent = 0x4CA003;   // ends with no expiry pass run after it
    constexpr uint32_t kTalking = 0x4CA004;  // heard throughout
    const auto hear = [&](uint32_t address, uint32_t at) {
        feed(TestFrame(address, at).callsign("C" + BaseStationDb::modeSText(address)).altitude(1000));
    };
    for (uint32_t address : {kEnded, kAgain, kTalking}) hear(address, start);
    hear(kTalking, start + 30);
    for (uint32_t address : {kTalking, kAgain, kSilent}) hear(address, start + 61);
    for (uint32_t address : {kTalking, kAgain}) hear(address, start + 100);
    now = start + 122;
    ASSERT_TRUE(eventually([&] { return linesStartingWith("AirInfo: database locked; ") > 0; }));
    other.exec("ROLLBACK;");
    ASSERT_TRUE(eventually([&] { return airInfo->idle(); }));

    // Times in seconds after the first message; a row still open has no end.
    const std::string rows =
        "SELECT a.ModeS, strftime('%s', f.StartTime, 'utc') - " + std::to_string(start) +
        ", strftime('%s', f.EndTime, 'utc') - " + std::to_string(start) +
        ", f.Callsign, f.LastAltitude FROM Flights f JOIN Aircraft a USING (AircraftID) ORDER BY a.ModeS, f.FlightID";
    EXPECT_EQ(SqliteFixture(path).rows(rows), (std::vector<std::string>{
                                                  "4CA001|0|0|C4CA001|1000",
                                                  "4CA002|0|0|C4CA002|1000",
                                                  "4CA002|61|NULL|NULL|NULL",
                                                  "4CA003|61|61|C4CA003|1000",
                                                  "4CA004|0|NULL|NULL|NULL",
                                              }));
    EXPECT_TRUE(flightOpen(kAgain));
    EXPECT_TRUE(flightOpen(kTalking));
    table->flush();
    airInfo->stop();
    EXPECT_EQ(flightsValue("SELECT COUNT(*), COUNT(EndTime), SUM(EndTime >= StartTime) FROM Flights"), "5|5|5");
}

// Lookups put off while the queue was full, whose flights end before they
// are asked again: each close brings its lookup back ahead of it, so the row
// still begins when the aircraft was first heard and keeps its summary.
TEST_F(AirInfoTest, AFlightThatEndsWhileItsLookupIsPutOffKeepsItsRow) {
    AirInfoSettings settings = quickRetries();
    settings.maxQueuedLookups = 2;
    makeWorker(true, "", settings);
    constexpr uint32_t kFirst = 0x4CA000;
    constexpr uint32_t kAircraft = 6;
    const uint32_t start = now;
    for (uint32_t i = 0; i < kAircraft; ++i) {
        feed(TestFrame(kFirst + i, start).callsign("C" + BaseStationDb::modeSText(kFirst + i)));
    }
    now = start + 61;
    EXPECT_FALSE(flightOpen(kFirst));  // the expiry pass: every flight ends before the worker starts
    airInfo->start();
    ASSERT_TRUE(eventually([&] { return airInfo->idle(); }));
    EXPECT_EQ(flightsValue("SELECT COUNT(*), COUNT(EndTime), SUM(StartTime = DATETIME(" + std::to_string(start) +
                           ", 'unixepoch', 'localtime') AND EndTime = StartTime), COUNT(Callsign) FROM Flights"),
              "6|6|6|6");
    airInfo->stop();
}

// A database that is gone fails every close alike: the first is named,
// the others are counted with the flights they leave open.
TEST_F(AirInfoTest, ClosesThatFailAlikeAreNamedOnceThenCounted) {
    makeWorker(true);
    airInfo->start();
    constexpr uint32_t kFirst = 0x4CA000;
    constexpr uint32_t kFlights = 50;
    for (uint32_t i = 0; i < kFlights; ++i) feed(TestFrame(kFirst + i, now));
    ASSERT_TRUE(eventually([&] { return airInfo->idle(); }));
    ASSERT_EQ(std::remove(path.c_str()), 0);
    now += 61;
    EXPECT_FALSE(flightOpen(kFirst));  // the expiry pass: every flight ends, each its own close
    ASSERT_TRUE(eventually([&] { return airInfo->idle(); }));
    EXPECT_EQ(linesStartingWith("Flights left open:"), 1u);
    airInfo->stop();
    db->close();
    size_t summaries = 0;
    for (const auto& line : log.lines()) {
        summaries += line.rfind("Flights left open: ", 0) == 0 && line.find(" (49 more)") != std::string::npos;
    }
    EXPECT_EQ(summaries, 1u);
}

// A full disk is a passing state, as a lock is: the jobs that meet it
// (lookups of aircraft heard while it lasts, closes of flights that end in
// it) are kept and tried again, and once space comes back every aircraft has
// its row, every flight its row and every ended flight its end. Whether
// SQLite says SQLITE_FULL or an I/O error whose system error is ENOSPC.
class AirInfoFullDiskTest : public AirInfoTest, public ::testing::WithParamInterface<QuotaVfs::Failure> {};

TEST_P(AirInfoFullDiskTest, NoAircraftAndNoFlightIsLostOnceSpaceComesBack) {
    QuotaVfs disk(GetParam());  // before the file is opened
    makeWorker(true, "", quickRetries());
    airInfo->start();
    constexpr uint32_t kOld = 0x4CA000;  // heard with room; their flights end while the disk is full
    constexpr uint32_t kNew = 0x4CB000;  // heard while it is full; some of them end in it too
    constexpr uint32_t kCount = 20;
    const auto hear = [&](uint32_t address) {
        feed(TestFrame(address, now).callsign("C" + BaseStationDb::modeSText(address)).altitude(1000));
    };
    for (uint32_t i = 0; i < kCount; ++i) hear(kOld + i);
    ASSERT_TRUE(eventually([&] { return airInfo->idle() && flightOpen(kOld); }));

    disk.setRoom(0);
    now += 61;
    for (uint32_t i = 0; i < kCount; ++i) hear(kNew + i);
    ASSERT_TRUE(eventually([&] { return disk.refused > 3; }));
    // The first half ends; the second is heard on.
    for (uint32_t silence : {30, 31}) {
        now += silence;
        for (uint32_t i = kCount / 2; i < kCount; ++i) hear(kNew + i);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a few tries more
    EXPECT_FALSE(airInfo->idle());

    disk.lift();
    ASSERT_TRUE(eventually([&] { return airInfo->idle(); }));
    for (uint32_t i = kCount / 2; i < kCount; ++i) EXPECT_TRUE(flightOpen(kNew + i)) << i;
    table->flush();
    airInfo->stop();
    const std::string all = std::to_string(2 * kCount);
    expectOneClosedFlightEach(all);
    // Each row closed with the summary of its own aircraft.
    EXPECT_EQ(flightsValue("SELECT COUNT(*) FROM Flights f JOIN Aircraft a USING (AircraftID) "
                           "WHERE f.Callsign = 'C' || a.ModeS AND f.LastAltitude = 1000"),
              all);
    // Told once; nothing was given up.
    EXPECT_EQ(linesStartingWith("AirInfo: disk full; "), 1u);
    EXPECT_EQ(linesStartingWith("AirInfo: database locked"), 0u);
    EXPECT_EQ(linesStartingWith("Flights left open"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Failures, AirInfoFullDiskTest,
                         ::testing::Values(QuotaVfs::kFull, QuotaVfs::Failure{SQLITE_IOERR_WRITE, ENOSPC}),
                         [](const ::testing::TestParamInfo<QuotaVfs::Failure>& info) {
                             return info.param.result == SQLITE_FULL ? "Full" : "WriteErrorNoSpace";
                         });

// Stopped while the disk is still full, the worker gives up after its drain
// limit and names the flights it leaves open by address and row; the
// aircraft heard while full have no row to name.
TEST_F(AirInfoTest, AStopOnAFullDiskNamesTheFlightsLeftOpen) {
    QuotaVfs disk;
    AirInfoSettings settings = quickRetries();
    settings.drainLimit = std::chrono::milliseconds(100);
    makeWorker(true, "", settings);
    airInfo->start();
    constexpr uint32_t kFirst = 0x4CA000;
    for (uint32_t i = 0; i < 3; ++i) feed(TestFrame(kFirst + i, now));
    ASSERT_TRUE(eventually([&] { return airInfo->idle() && flightOpen(kFirst + 2); }));
    disk.setRoom(0);
    for (uint32_t i = 3; i < 5; ++i) feed(TestFrame(kFirst + i, now));
    table->flush();
    airInfo->stop();
    EXPECT_EQ(log.count("AirInfo: 3 commands left at stop; flights left open: 4CA000/1 4CA001/2 4CA002/3"), 1u)
        << testing::PrintToString(log.lines());
    EXPECT_EQ(linesStartingWith("Flights left open"), 0u);
}

// A close that fails for good (here the file lost a column the close
// writes) names the rows it leaves open, those the worker found itself by the
// aircraft and the time it was first heard as well: never "none".
TEST_F(AirInfoTest, ACloseThatFailsForGoodNamesTheRowsItLeavesOpen) {
    makeWorker(true);
    SqliteFixture(path).exec("ALTER TABLE Flights DROP COLUMN HadSpi;");
    feed(TestFrame(kAddress, now));
    now += 61;
    feed(TestFrame(kAddress + 1, now));  // the first flight ends before its row is written
    airInfo->start();
    ASSERT_TRUE(eventually([&] { return airInfo->idle(); }));
    EXPECT_EQ(log.count("Flights left open: 4CA123/1"), 1u) << testing::PrintToString(log.lines());
    airInfo->stop();
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("none"), std::string::npos) << line;
}

// Each time the disk fills it is told, with the work it holds back then;
// nothing counts the second fill under the first one's names.
TEST_F(AirInfoTest, ADiskThatFillsAgainIsToldAgainWithItsOwnWork) {
    QuotaVfs disk;
    makeWorker(true, "", quickRetries());
    airInfo->start();
    for (uint32_t first : {0x4CA000u, 0x4CB000u}) {
        const uint64_t refused = disk.refused;
        disk.setRoom(0);
        for (uint32_t i = 0; i < 3; ++i) feed(TestFrame(first + i, now));
        ASSERT_TRUE(eventually([&] { return disk.refused > refused + 2; }));
        disk.lift();
        ASSERT_TRUE(eventually([&] { return airInfo->idle() && flightOpen(first + 2); }));
    }
    table->flush();
    airInfo->stop();
    const std::string told = "AirInfo: disk full; no space left for the database: aircraft lookup ";
    EXPECT_EQ(linesStartingWith(told + "4CA000"), 1u) << testing::PrintToString(log.lines());
    EXPECT_EQ(linesStartingWith(told + "4CB000"), 1u);
    EXPECT_EQ(linesStartingWith("AirInfo: disk full; "), 2u);
    expectOneClosedFlightEach("6");
}

// A stop's drain cut short (a second signal) ends the worker at once, long
// before its drain limit: what is left is its last line and is handed on.
TEST_F(AirInfoTest, ACutDrainEndsTheStopAtOnceAndSaysWhatIsLeft) {
    QuotaVfs disk;
    AirInfoSettings settings = quickRetries();
    settings.drainLimit = kLongerThanTheTest;  // only the cut can end the stop
    makeWorker(true, "", settings);
    airInfo->start();
    for (uint32_t i = 0; i < 3; ++i) feed(TestFrame(kAddress + i, now));
    ASSERT_TRUE(eventually([&] { return airInfo->idle() && flightOpen(kAddress + 2); }));
    disk.setRoom(0);
    table->flush();
    std::atomic<bool> ended{false};
    airInfo->requestStop([&] { ended = true; });
    ASSERT_TRUE(eventually([&] { return linesStartingWith("AirInfo: disk full; ") == 1; }));
    EXPECT_FALSE(ended);
    airInfo->cutDrain();
    EXPECT_TRUE(eventually([&] { return ended.load(); }));
    if (!ended) disk.lift();  // ends the test in its time even so
    airInfo->stop();
    EXPECT_EQ(airInfo->leftAtStop(), "1 command; flights left open: 4CA123/1 4CA124/2 4CA125/3");
    std::vector<std::string> lines = log.lines();
    while (!lines.empty() && lines.back() == "AirInfo::close()") lines.pop_back();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "AirInfo: 1 command left at stop; flights left open: 4CA123/1 4CA124/2 4CA125/3");
}

// A full disk at the open keeps the session from being written: the open
// goes on, the session is the first job, kept with those behind it, and all
// are written once space comes back.
TEST_F(AirInfoTest, ASessionAFullDiskKeptFromTheOpenIsWrittenOnceSpaceComesBack) {
    QuotaVfs disk;
    disk.setRoom(0);
    makeWorker(true, "", quickRetries());
    airInfo->start();
    feed(TestFrame(kAddress, now));
    ASSERT_TRUE(eventually([&] { return disk.refused > 3; }));
    EXPECT_EQ(flightsValue("SELECT COUNT(*) FROM Sessions"), "0");
    EXPECT_EQ(log.count("Open DB session"), 0u);
    disk.lift();
    ASSERT_TRUE(eventually([&] { return airInfo->idle() && flightOpen(kAddress); }));
    table->flush();
    airInfo->stop();
    db->close();
    EXPECT_EQ(flightsValue("SELECT COUNT(*), COUNT(EndTime) FROM Sessions"), "1|1");
    expectOneClosedFlightEach("1");
    EXPECT_EQ(log.count("Open DB session"), 1u);
    EXPECT_EQ(linesStartingWith("AirInfo: disk full; no space left for the database: opening of the DB session"), 1u)
        << testing::PrintToString(log.lines());
}

// Cut short while a statement waits for another program's lock, the drain
// does not sit out the lock's waits either.
TEST_F(AirInfoTest, ACutDrainEndsTheWaitForALock) {
    // Only the cut can end the stop.
    db = std::make_unique<BaseStationDb>(path, false, nullptr, kLongerThanTheTest);
    db->open();
    AirInfoSettings settings;
    settings.drainLimit = kLongerThanTheTest;
    airInfo = std::make_unique<AirInfo>(db.get(), "", settings);
    SqliteFixture other(path);
    other.exec("BEGIN EXCLUSIVE;");
    FlightRecord flight;
    flight.flightId = 1;
    flight.address = kAddress;
    airInfo->queueCloseFlights({flight});
    airInfo->start();
    std::atomic<bool> ended{false};
    airInfo->requestStop([&] { ended = true; });
    ASSERT_TRUE(eventually([&] { return airInfo->queueSize() == 0 && !airInfo->idle(); }));  // in hand
    airInfo->cutDrain();
    EXPECT_TRUE(eventually([&] { return ended.load(); }));
    if (!ended) other.exec("ROLLBACK;");  // ends the test in its time even so
    airInfo->stop();
    EXPECT_EQ(airInfo->leftAtStop(), "1 command; flights left open: 4CA123/1");
    if (ended) other.exec("ROLLBACK;");
}

#include "tracking/BaseStationDb.h"

#include "core/LogCapture.h"
#include "tracking/ImageLookup.h"
#include "tracking/TrackingDbSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

namespace {

// Busy waits of a millisecond keep the retry tests short.
constexpr std::chrono::milliseconds kShortWait{1};

class BaseStationDbTest : public ::testing::Test {
protected:
    BaseStationDbTest() : path(dir.file("basestation.sqb")) { makeBaseStationDb(path); }

    std::unique_ptr<BaseStationDb> openDb(bool readOnly = false, const ImageLookup* images = nullptr) {
        auto db = std::make_unique<BaseStationDb>(path, readOnly, images, kShortWait);
        db->open();
        return db;
    }

    LogCapture log;
    TempDir dir;
    std::string path;
};

// A flight with every value known, to be changed field by field.
FlightRecord fullFlight(int64_t flightId) {
    FlightRecord flight;
    flight.flightId = flightId;
    flight.numPosMsgRec = 1;
    flight.numAdsbMsgRec = 2;
    flight.numModeSMsgRec = 3;
    flight.numIdMsgRec = 4;
    flight.numSurPosMsgRec = 5;
    flight.numAirPosMsgRec = 6;
    flight.numAirVelMsgRec = 7;
    flight.numSurAltMsgRec = 8;
    flight.numSurIdMsgRec = 9;
    flight.numAirToAirMsgRec = 10;
    flight.numAirCallRepMsgRec = 11;
    flight.firstIsOnGround.set(1);
    flight.lastIsOnGround.set(0);
    flight.firstLat.set(32.5f);
    flight.firstLon.set(34.75f);
    flight.lastLat.set(-1.5f);
    flight.lastLon.set(-179.25f);
    flight.firstGroundSpeed.set(10.5f);
    flight.lastGroundSpeed.set(450.25f);
    flight.firstAltitude.set(-250);
    flight.lastAltitude.set(37000);
    flight.firstVerticalRate.set(1024);
    flight.lastVerticalRate.set(-640);
    flight.firstTrack.set(90.5f);
    flight.lastTrack.set(359.5f);
    flight.firstSquawk.set(0x1200);
    flight.lastSquawk.set(0x7700);
    flight.hadAlert.set(1);
    flight.hadEmergency.set(0);
    flight.hadSpi.set(1);
    flight.endTime = 1600000000;
    flight.callsign.set("ELY001");
    return flight;
}

const char* const kFlightColumns =
    "SELECT NumPosMsgRec,NumADSBMsgRec,NumModeSMsgRec,NumIDMsgRec,NumSurPosMsgRec,NumAirPosMsgRec,"
    "NumAirVelMsgRec,NumSurAltMsgRec,NumSurIDMsgRec,NumAirToAirMsgRec,NumAirCallRepMsgRec,FirstIsOnGround,"
    "LastIsOnGround,FirstLat,FirstLon,LastLat,LastLon,FirstGroundSpeed,LastGroundSpeed,FirstAltitude,LastAltitude,"
    "FirstVerticalRate,LastVerticalRate,FirstTrack,LastTrack,FirstSquawk,LastSquawk,HadAlert,HadEmergency,HadSpi,"
    "Callsign,EndTime IS NOT NULL FROM Flights WHERE FlightID=";

}  // namespace

TEST_F(BaseStationDbTest, SessionsShareOneHomeLocation) {
    openDb()->close();
    openDb()->close();
    SqliteFixture check(path);
    EXPECT_EQ(check.rows("SELECT LocationID,LocationName,Latitude,Longitude,Altitude FROM Locations"),
              std::vector<std::string>{"1|Home|0.0|0.0|0.0"});
    EXPECT_EQ(check.rows("SELECT SessionID,LocationID,EndTime IS NOT NULL FROM Sessions"),
              (std::vector<std::string>{"1|1|1", "2|1|1"}));
    EXPECT_EQ(log.count("Open DB session"), 2u);
    EXPECT_EQ(log.count("Close DB session"), 2u);
}

TEST_F(BaseStationDbTest, UnknownAircraftAreAddedWithTheirCountry) {
    auto db = openDb();
    int64_t id = 0;
    // 0x4CA2D1 lies in Ireland's block; 0x000001 in nobody's.
    auto withCountry = db->getAircraft(0x4CA2D1, id);
    ASSERT_TRUE(withCountry);
    EXPECT_EQ(*withCountry,
              (AircraftDbRecord{{DbModeSCountry, "Ireland"}, {DbCountry, "Ireland"}, {DbTimesSeen, "1"}}));
    EXPECT_EQ(id, 1);
    auto withoutCountry = db->getAircraft(0x000001, id);
    ASSERT_TRUE(withoutCountry);
    EXPECT_TRUE(withoutCountry->empty());
    EXPECT_EQ(id, 2);
    SqliteFixture check(path);
    EXPECT_EQ(check.rows("SELECT AircraftID,ModeS,ModeSCountry,Country FROM Aircraft"),
              (std::vector<std::string>{"1|4CA2D1|Ireland|Ireland", "2|000001|NULL|NULL"}));
}

TEST_F(BaseStationDbTest, KnownAircraftGiveTheirNonEmptyFieldsSeenCountAndImages) {
    {
        SqliteFixture setup(path);
        setup.exec(
            "INSERT INTO Aircraft (AircraftID,FirstCreated,LastModified,ModeS,Registration,ICAOTypeCode,Type,"
            "Manufacturer,OperatorFlagCode) VALUES (7,'x','x','0004A5','G-ABCD','A320','','Airbus',NULL);"
            "INSERT INTO Flights (SessionID,AircraftID,StartTime) VALUES (1,7,'x'),(1,7,'x');");
    }
    mkdir(dir.file("pictures").c_str(), 0755);
    mkdir(dir.file("silhouettes").c_str(), 0755);
    std::ofstream(dir.file("pictures/G-ABCD.jpg")) << "x";
    std::ofstream(dir.file("silhouettes/A320.bmp")) << "x";
    const ImageLookup images(dir.file("silhouettes"), dir.file("pictures"));
    auto db = openDb(false, &images);
    int64_t id = 0;
    auto record = db->getAircraft(0x0004A5, id);
    ASSERT_TRUE(record);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(*record, (AircraftDbRecord{{DbRegistration, "G-ABCD"},
                                         {DbManufacturer, "Airbus"},
                                         {DbIcaoTypeCode, "A320"},
                                         {DbTimesSeen, "3"},
                                         {DbPictureUrl, "/img/aircrafts/G-ABCD.jpg"},
                                         {DbSilhouetteUrl, "/img/silhouettes/A320.bmp"}}));
}

TEST_F(BaseStationDbTest, AnInsertIgnoredForARowAddedMeanwhileTakesThatRow) {
    auto db = openDb();
    // Another program adds the aircraft between our lookup and our insert:
    // the trigger plays that program, so our insert is ignored. The id of the
    // last insert would then be the session's, not the aircraft's.
    SqliteFixture(path).exec(
        "CREATE TRIGGER race BEFORE INSERT ON Aircraft WHEN NEW.Registration IS NULL BEGIN "
        "INSERT INTO Aircraft (AircraftID,FirstCreated,LastModified,ModeS,Registration) "
        "VALUES (42,'x','x',NEW.ModeS,'RACE'); END;");
    int64_t id = 0;
    auto record = db->getAircraft(0x4CA2D1, id);
    EXPECT_EQ(id, 42);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->at(DbRegistration), "RACE");
    EXPECT_EQ(SqliteFixture(path).value("SELECT COUNT(*) FROM Aircraft"), "1");
}

// A file of many flights (no index on Flights(AircraftID), as in the users'
// files): looking aircraft up reads the flights once, not once per lookup, and
// the times seen still count every flight, the ones opened since included.
TEST_F(BaseStationDbTest, TimesSeenCountEveryFlightWithoutReadingTheFlightsPerLookup) {
    // More flights than the connection's page cache holds (2 MB).
    constexpr int kAircraft = 50;
    constexpr int kFlightsEach = 1200;
    {
        SqliteFixture setup(path);
        setup.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
            "INSERT INTO Aircraft (AircraftID,FirstCreated,LastModified,ModeS) "
            "SELECT i,'x','x',printf('%06X', i) FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59999) "
            "INSERT INTO Flights (SessionID,AircraftID,StartTime,Callsign) "
            "SELECT 1, i % 50 + 1, printf('%040d', i), 'ORV' || i FROM n;");
    }
    struct stat file {};
    ASSERT_EQ(stat(path.c_str(), &file), 0);
    CountingVfs vfs;
    auto db = openDb();
    int64_t id = 0;
    for (uint32_t address = 1; address <= kAircraft; ++address) {
        SCOPED_TRACE(address);
        auto record = db->getAircraft(address, id);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->at(DbTimesSeen), std::to_string(kFlightsEach + 1));
    }
    EXPECT_LT(vfs.bytesRead.load(), uint64_t(3 * file.st_size));
    db->openFlight(7, 1600000000);
    EXPECT_EQ(db->getAircraft(7, id)->at(DbTimesSeen), std::to_string(kFlightsEach + 2));
    // Flights undone, with their transaction or their job, are not counted.
    db->begin();
    db->openFlight(7, 1600000000);
    db->beginJob();
    db->openFlight(7, 1600000000);
    db->undoJob();
    EXPECT_EQ(db->getAircraft(7, id)->at(DbTimesSeen), std::to_string(kFlightsEach + 3));
    db->rollback();
    EXPECT_EQ(db->getAircraft(7, id)->at(DbTimesSeen), std::to_string(kFlightsEach + 2));
    EXPECT_EQ(SqliteFixture(path).value("SELECT COUNT(*) FROM Flights WHERE AircraftID = 7"),
              std::to_string(kFlightsEach + 1));
}

TEST_F(BaseStationDbTest, ClosedFlightsKeepEveryValueAndNullForTheUnknown) {
    auto db = openDb();
    int64_t aircraftId = 0;
    db->getAircraft(0x4CA2D1, aircraftId);
    const int64_t full = db->openFlight(aircraftId, 1600000000);
    const int64_t sparse = db->openFlight(aircraftId, 1600000000);
    FlightRecord unknown;
    unknown.flightId = sparse;
    unknown.endTime = 1600000000;
    unknown.firstIsOnGround.set(1);  // known while the ground speed never was
    FlightRecord odd = fullFlight(full);
    odd.firstSquawk.set(0x1280);  // a nibble of 8 is no octal digit
    ASSERT_TRUE(db->closeFlight({odd, unknown}));

    SqliteFixture check(path);
    EXPECT_EQ(check.value(kFlightColumns + std::to_string(full)),
              "1|2|3|4|5|6|7|8|9|10|11|1|0|32.5|34.75|-1.5|-179.25|10.5|450.25|-250|37000|1024|-640|90.5|359.5|"
              "1200|7700|1|0|1|ELY001|1");
    EXPECT_EQ(check.value(kFlightColumns + std::to_string(sparse)),
              "0|0|0|0|0|0|0|0|0|0|0|1|0|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|"
              "0|0|0|NULL|1");
    // The end time is the flight's last message, in local time.
    EXPECT_EQ(check.value("SELECT EndTime = DATETIME(1600000000,'unixepoch','localtime') FROM Flights WHERE "
                          "FlightID=" +
                          std::to_string(full)),
              "1");
}

TEST_F(BaseStationDbTest, AFailingUpdateRollsTheWholeBatchBack) {
    auto db = openDb();
    int64_t aircraftId = 0;
    db->getAircraft(0x4CA2D1, aircraftId);
    std::list<FlightRecord> batch;
    for (int i = 0; i < 3; ++i) batch.push_back(fullFlight(db->openFlight(aircraftId, 1600000000)));
    SqliteFixture(path).exec("CREATE TRIGGER fail BEFORE UPDATE ON Flights WHEN NEW.FlightID = " +
                             std::to_string(batch.front().flightId + 1) + " BEGIN SELECT RAISE(ABORT, 'no'); END;");
    EXPECT_FALSE(db->closeFlight(batch));
    EXPECT_EQ(log.count("Error save - rollback"), 1u);
    EXPECT_EQ(SqliteFixture(path).value("SELECT COUNT(*) FROM Flights WHERE EndTime IS NOT NULL"), "0");
}

TEST_F(BaseStationDbTest, ReadOnlyFindsButNeverWrites) {
    {
        SqliteFixture setup(path);
        setup.exec(
            "INSERT INTO Aircraft (FirstCreated,LastModified,ModeS,Registration) VALUES ('x','x','4CA2D1','EI-A');");
    }
    const std::string before = readFile(path);
    auto db = openDb(true);
    int64_t id = 0;
    auto known = db->getAircraft(0x4CA2D1, id);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->at(DbRegistration), "EI-A");
    EXPECT_EQ(db->getAircraft(0x4CA2D2, id), nullptr);
    EXPECT_THROW(db->openFlight(1, 1600000000), BaseStationDbException);
    db->close();
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(log.count("Open DB session"), 0u);
}

TEST_F(BaseStationDbTest, AMissingFileIsNeverCreated) {
    BaseStationDb db(dir.file("missing.sqb"), false, nullptr, kShortWait);
    try {
        db.open();
        FAIL() << "opened a missing file";
    } catch (const BaseStationDbException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "sqlite3_open " + dir.file("missing.sqb") + " unable to open database file 14");
    }
    struct stat info;
    EXPECT_NE(stat(dir.file("missing.sqb").c_str(), &info), 0);
    int64_t id = 0;
    EXPECT_THROW(db.getAircraft(1, id), BaseStationDbException);
}

TEST_F(BaseStationDbTest, ALockHeldByAnotherProgramFailsTheStepAfterItsRetries) {
    auto db = openDb();
    SqliteFixture other(path);
    other.exec("BEGIN EXCLUSIVE;");
    int64_t id = 0;
    try {
        db->getAircraft(0x4CA2D1, id);
        FAIL() << "no failure";
    } catch (const BaseStationDbException& e) {
        EXPECT_TRUE(e.locked());  // the caller may try it again
    }
    EXPECT_EQ(log.count("sqlite3_step() database is locked 5"), 1u);
    other.exec("ROLLBACK;");
    EXPECT_TRUE(db->getAircraft(0x4CA2D1, id));
}

// The statements of the start (the first of a run reads the
// schema) wait for a lock as any other does.
TEST_F(BaseStationDbTest, ALockHeldAtOpenIsWaitedForLikeAnyOther) {
    CountingVfs vfs;  // before the file is opened
    SqliteFixture other(path);
    other.exec("BEGIN EXCLUSIVE;");
    std::thread release([&] {
        // Once the open has met the lock, however long it took to get there.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (vfs.refusedLocks == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        other.exec("ROLLBACK;");
    });
    // Five waits of 200 ms: the lock ends within the second.
    BaseStationDb db(path, false, nullptr, std::chrono::milliseconds(200));
    EXPECT_NO_THROW(db.open());
    release.join();
    EXPECT_GT(vfs.refusedLocks.load(), 0u);  // the open did wait
    db.close();
    EXPECT_EQ(log.count("Open DB session"), 1u);
    EXPECT_EQ(SqliteFixture(path).value("SELECT COUNT(*), COUNT(EndTime) FROM Sessions"), "1|1");
}

TEST_F(BaseStationDbTest, ALockThatOutlastsTheWaitEndsTheOpen) {
    SqliteFixture other(path);
    other.exec("BEGIN EXCLUSIVE;");
    BaseStationDb db(path, false, nullptr, kShortWait);
    try {
        db.open();
        FAIL() << "opened a locked file";
    } catch (const BaseStationDbException& e) {
        EXPECT_TRUE(e.locked());
        EXPECT_NE(std::string(e.what()).find("database is locked"), std::string::npos) << e.what();
    }
    other.exec("ROLLBACK;");
}

// A close batch met by a lock is rolled back and reported as
// such, so that it can be tried again; written later, it is written once.
TEST_F(BaseStationDbTest, ACloseBatchMetByALockSaysSoAndCanBeWrittenLater) {
    auto db = openDb();
    int64_t aircraftId = 0;
    db->getAircraft(0x4CA2D1, aircraftId);
    const std::list<FlightRecord> batch{fullFlight(db->openFlight(aircraftId, 1600000000)),
                                        fullFlight(db->openFlight(aircraftId, 1600000000))};
    SqliteFixture other(path);
    other.exec("BEGIN IMMEDIATE;");  // readers pass, writers wait
    try {
        db->closeFlight(batch);
        FAIL() << "written under a lock";
    } catch (const BaseStationDbException& e) {
        EXPECT_TRUE(e.locked());
    }
    other.exec("ROLLBACK;");
    EXPECT_TRUE(db->closeFlight(batch));
    EXPECT_EQ(SqliteFixture(path).value("SELECT COUNT(*), COUNT(EndTime) FROM Flights"), "2|2");
}

// A write that finds no space fails as a passing state, as a lock does
// (nothing was written, the same operation works once there is space),
// however SQLite says it; a broken disk fails for good.
TEST_F(BaseStationDbTest, AFullDiskIsToldApartFromABrokenOne) {
    using Cause = BaseStationDbException::Cause;
    struct Case {
        QuotaVfs::Failure failure;
        Cause cause;
    };
    const Case cases[] = {
        {QuotaVfs::kFull, Cause::DiskFull},
        {{SQLITE_IOERR_WRITE, ENOSPC}, Cause::DiskFull},
        {{SQLITE_IOERR_WRITE, EDQUOT}, Cause::DiskFull},
        {{SQLITE_IOERR_WRITE, EIO}, Cause::Lasting},
    };
    uint32_t address = 0x4CA000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.error);
        QuotaVfs disk(c.failure);
        auto db = openDb();
        disk.setRoom(0);
        int64_t aircraftId = 0;
        try {
            db->getAircraft(++address, aircraftId);
            FAIL() << "written on a full disk";
        } catch (const BaseStationDbException& e) {
            EXPECT_EQ(e.cause(), c.cause) << e.what();
        }
        disk.lift();
        ASSERT_TRUE(db->getAircraft(address, aircraftId));
        db->openFlight(aircraftId, 1600000000);
        db->close();
    }
    EXPECT_EQ(SqliteFixture(path).value("SELECT COUNT(*), COUNT(DISTINCT AircraftID) FROM Flights"), "4|4");
}

// A full disk at the open leaves the session unwritten and the open goes on
// (a broken disk still ends it). A session written inside a transaction is
// open, and told, only once committed: a rollback of the transaction or of
// its job takes it back.
TEST_F(BaseStationDbTest, AFullDiskAtTheOpenLeavesTheSessionForLater) {
    {
        QuotaVfs broken({SQLITE_IOERR_WRITE, EIO});
        broken.setRoom(0);
        BaseStationDb db(path, false, nullptr, kShortWait);
        EXPECT_THROW(db.open(), BaseStationDbException);
    }
    QuotaVfs disk;
    disk.setRoom(0);
    BaseStationDb db(path, false, nullptr, kShortWait);
    ASSERT_NO_THROW(db.open());
    EXPECT_FALSE(db.sessionOpen());
    disk.lift();
    db.begin();
    db.openSession();
    db.rollback();
    EXPECT_FALSE(db.sessionOpen());
    db.begin();
    db.beginJob();
    db.openSession();
    db.undoJob();
    EXPECT_FALSE(db.sessionOpen());
    EXPECT_EQ(log.count("Open DB session"), 0u);
    db.openSession();
    db.commit();
    EXPECT_TRUE(db.sessionOpen());
    EXPECT_EQ(log.count("Open DB session"), 1u);
    db.close();
    EXPECT_EQ(SqliteFixture(path).value("SELECT COUNT(*), COUNT(EndTime) FROM Sessions"), "1|1");
}

// The same failure, met again and again, is logged once and
// then counted.
TEST_F(BaseStationDbTest, TheSameFailureIsLoggedOnceThenCounted) {
    auto db = openDb();
    SqliteFixture other(path);
    other.exec("BEGIN EXCLUSIVE;");
    for (uint32_t address = 1; address <= 50; ++address) {
        int64_t id = 0;
        EXPECT_THROW(db->getAircraft(address, id), BaseStationDbException);
    }
    other.exec("ROLLBACK;");
    EXPECT_EQ(log.count("sqlite3_step() database is locked 5"), 1u);
    db->close();
    EXPECT_EQ(log.count("sqlite3_step() database is locked 5 (49 more)"), 1u);
}

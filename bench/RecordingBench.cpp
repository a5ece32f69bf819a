// The recording under load: 1,000 new aircraft, then 10 messages a second from
// each, on a real BaseStation file. Reports how long the main thread spends per
// message (it only queues) and how fast the worker works the lookups off. A
// second run holds the file from another connection while the aircraft arrive
// (far longer than the database's wait) and reports what is lost (nothing) and
// how soon after the release the worker has caught up. A third gives a burst of
// 30,000 new aircraft to an empty file and to one holding them with 150,000
// Flights rows of earlier runs: rows written, time until every flight has its
// row (the drain) and time the stop then takes to close them all.
#include "codec/Message.h"
#include "codec/ModesData.h"
#include "tracking/AirInfo.h"
#include "tracking/AircraftTable.h"
#include "tracking/BaseStationDb.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr int kAircraft = 1000;
constexpr int kMessagesPerAircraft = 10;

// One message of each of `aircraft` aircraft, all at `now`.
void feedEveryAircraft(AircraftTable& table, std::chrono::system_clock::time_point now, int aircraft = kAircraft) {
    for (int i = 0; i < aircraft; ++i) {
        Message message;
        ModesData data;
        data.df = 17;
        data.address = 0x400000 + uint32_t(i);
        data.receiveTime = int32_t(std::chrono::system_clock::to_time_t(now));
        message.receiveTime = data.receiveTime;
        table.handleMessage(message, data);
    }
}

// A fresh file with the tables of tests/data/basestation.sql.
std::string makeDb() {
    char pattern[] = "/tmp/orvane-recording-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string path = dir + "/basestation.sqb";
    std::ifstream schema(std::string(ORVANE_SOURCE_DIR) + "/tests/data/basestation.sql");
    std::ostringstream text;
    text << schema.rdbuf();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, text.str().c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

// The recording worker on a real file with its aircraft table, started.
struct Recording {
    explicit Recording(const std::string& path)
        : db(path, false, nullptr),
          airInfo(&db, ""),
          now(std::chrono::system_clock::now()),
          table(AircraftTableSettings{}, &airInfo, [this] { return now; }) {
        db.open();
        airInfo.setAircraftTable(&table);
        airInfo.start();
    }

    BaseStationDb db;
    AirInfo airInfo;
    const std::chrono::system_clock::time_point now;
    AircraftTable table;
};

void BM_RecordingOfAThousandAircraft(benchmark::State& state) {
    for (auto _ : state) {
        const std::string path = makeDb();
        Recording recording(path);
        AirInfo& airInfo = recording.airInfo;
        AircraftTable& table = recording.table;
        const auto now = recording.now;

        size_t peakQueue = 0;
        const auto fed = std::chrono::steady_clock::now();
        for (int round = 0; round < kMessagesPerAircraft; ++round) {
            feedEveryAircraft(table, now);
            peakQueue = std::max(peakQueue, airInfo.queueSize());
        }
        const double mainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fed).count();
        while (airInfo.queueSize() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double drainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fed).count();
        table.flush();
        airInfo.stop();
        recording.db.close();
        std::remove(path.c_str());

        state.counters["main_ns_per_message"] = mainSeconds * 1e9 / (kAircraft * kMessagesPerAircraft);
        state.counters["lookups_per_s"] = kAircraft / drainSeconds;
        state.counters["peak_queue"] = double(peakQueue);
    }
}
BENCHMARK(BM_RecordingOfAThousandAircraft)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int64_t count(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    const int64_t n = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return n;
}

void BM_RecordingThroughALock(benchmark::State& state) {
    // The waits scaled down a hundredfold: a statement waits 5 x 10 ms, a job
    // kept for a lock 10 ms doubling to 160 ms; the lock lasts 600 ms (60 s).
    constexpr std::chrono::milliseconds kLock{600};
    for (auto _ : state) {
        const std::string path = makeDb();
        BaseStationDb db(path, false, nullptr, std::chrono::milliseconds(10));
        db.open();
        AirInfoSettings settings;
        settings.retryWait = std::chrono::milliseconds(10);
        settings.retryWaitMax = std::chrono::milliseconds(160);
        AirInfo airInfo(&db, "", settings);
        const auto now = std::chrono::system_clock::now();
        AircraftTable table(AircraftTableSettings{}, &airInfo, [now] { return now; });
        airInfo.setAircraftTable(&table);
        airInfo.start();

        sqlite3* other = nullptr;
        sqlite3_open(path.c_str(), &other);
        sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr);
        const auto locked = std::chrono::steady_clock::now();
        feedEveryAircraft(table, now);
        std::this_thread::sleep_until(locked + kLock);
        sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        const auto released = std::chrono::steady_clock::now();
        while (!airInfo.idle()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double catchUpSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - released).count();
        table.flush();
        airInfo.stop();
        db.close();

        state.counters["catch_up_s"] = catchUpSeconds;
        state.counters["aircraft_lost"] = double(kAircraft - count(path, "SELECT COUNT(*) FROM Aircraft;"));
        state.counters["flights_left_open"] =
            double(count(path, "SELECT COUNT(*) FROM Flights WHERE EndTime IS NULL;"));
        std::remove(path.c_str());
    }
}
BENCHMARK(BM_RecordingThroughALock)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The aircraft of the burst, and `flights` closed Flights rows of an earlier
// session spread over them.
void fillEarlierRuns(const std::string& path, int aircraft, int flights) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const std::string sql =
        "BEGIN;"
        "INSERT INTO Locations (LocationName,Latitude,Longitude,Altitude) VALUES ('Home',0,0,0);"
        "INSERT INTO Sessions (LocationID,StartTime,EndTime) VALUES (1,'2020-01-01','2020-01-02');"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(aircraft - 1) +
        ") INSERT INTO Aircraft (FirstCreated,LastModified,ModeS) SELECT 'x','x',printf('%06X', 4194304 + i) FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(flights - 1) +
        ") INSERT INTO Flights (SessionID,AircraftID,StartTime,EndTime,Callsign) SELECT 1, i % " +
        std::to_string(aircraft) +
        " + 1,'2020-01-01 10:00:00','2020-01-01 11:00:00','OLD' FROM n;"
        "COMMIT;";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_RecordingBurst(benchmark::State& state) {
    constexpr int kBurst = 30000;
    const int earlierFlights = int(state.range(0));
    for (auto _ : state) {
        const std::string path = makeDb();
        if (earlierFlights > 0) fillEarlierRuns(path, kBurst, earlierFlights);
        Recording recording(path);
        AirInfo& airInfo = recording.airInfo;
        AircraftTable& table = recording.table;
        const auto now = recording.now;

        const int64_t session = count(path, "SELECT MAX(SessionID) FROM Sessions;");
        const std::string runFlights = "SELECT COUNT(*) FROM Flights WHERE SessionID = " + std::to_string(session);
        const auto fed = std::chrono::steady_clock::now();
        feedEveryAircraft(table, now, kBurst);
        // Every lookup carried out (none waiting, put off or in hand): every
        // flight has its row.
        while (!airInfo.idle()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double drainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fed).count();
        const auto stopping = std::chrono::steady_clock::now();
        table.flush();
        airInfo.stop();
        recording.db.close();
        const double stopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopping).count();

        state.counters["aircraft_rows"] = double(count(path, "SELECT COUNT(*) FROM Aircraft;"));
        state.counters["flights_rows"] = double(count(path, runFlights.c_str()));
        state.counters["left_open"] = double(count(path, (runFlights + " AND EndTime IS NULL").c_str()));
        state.counters["drain_s"] = drainSeconds;
        state.counters["stop_s"] = stopSeconds;
        std::remove(path.c_str());
    }
}
BENCHMARK(BM_RecordingBurst)->Arg(0)->Arg(150000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// The recording under load: 1,000 new aircraft, then 10 messages a second from
// each, on a real BaseStation file. Reports how long the main thread spends per
// message (it only queues) and how fast the worker works the lookups off.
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

void BM_RecordingOfAThousandAircraft(benchmark::State& state) {
    for (auto _ : state) {
        const std::string path = makeDb();
        BaseStationDb db(path, false, nullptr);
        db.open();
        AirInfo airInfo(&db, "");
        const auto now = std::chrono::system_clock::now();
        AircraftTable table(AircraftTableSettings{}, &airInfo, [now] { return now; });
        airInfo.setAircraftTable(&table);
        airInfo.start();

        size_t peakQueue = 0;
        const auto fed = std::chrono::steady_clock::now();
        for (int round = 0; round < kMessagesPerAircraft; ++round) {
            for (int i = 0; i < kAircraft; ++i) {
                Message message;
                ModesData data;
                data.df = 17;
                data.address = 0x400000 + uint32_t(i);
                data.receiveTime = int32_t(std::chrono::system_clock::to_time_t(now));
                message.receiveTime = data.receiveTime;
                table.handleMessage(message, data);
            }
            peakQueue = std::max(peakQueue, airInfo.queueSize());
        }
        const double mainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fed).count();
        while (airInfo.queueSize() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double drainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fed).count();
        table.flush();
        airInfo.stop();
        db.close();
        std::remove(path.c_str());

        state.counters["main_ns_per_message"] = mainSeconds * 1e9 / (kAircraft * kMessagesPerAircraft);
        state.counters["lookups_per_s"] = kAircraft / drainSeconds;
        state.counters["peak_queue"] = double(peakQueue);
    }
}
BENCHMARK(BM_RecordingOfAThousandAircraft)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

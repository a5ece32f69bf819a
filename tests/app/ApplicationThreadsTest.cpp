#include "app/AppTestSupport.h"
#include "app/Application.h"
#include "codec/CodecTestSupport.h"
#include "codec/ModesMessage.h"
#include "core/Logger.h"
#include "core/ProgramConfig.h"
#include "core/WallClock.h"
#include "routing/ServerManager.h"
#include "tracking/StatisticsHub.h"
#include "tracking/TrackingDbSupport.h"
#include "web/GlobesServer.h"
#include "web/HttpServer.h"
#include "web/httpd/HttpdTestSupport.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::vector<uint8_t>> recordedFrames() {
    std::vector<std::vector<uint8_t>> frames;
    std::istringstream in(readFile(fixturePath("modes-go-example1.txt")));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) frames.push_back(hexBytes(line));
    }
    return frames;
}

// The whole reply of one request on a connection of its own.
std::string ask(unsigned port, const std::string& request) {
    TestClient client(static_cast<uint16_t>(port));
    client.send(request);
    return client.readToEnd();
}

std::string getStats(const std::string& data) {
    const std::string body = R"({"req":"getStats","data":)" + data + "}";
    return "POST /json HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

// Every thread of the program at once, for ThreadSanitizer to watch: the main
// thread feeds a recording through the road (filter, decoder, Zovar-E table,
// statistics, aircraft table, recording queue) and logs, while the web poll
// thread answers the aircraft, counters and log requests, the Zovar-E poll
// thread dumps its table and the recording worker writes the database; the
// log is written from three threads and read by the web one.
TEST(ApplicationThreads, TheRoadFeedsWhileEveryOtherThreadReads) {
    TempDir dir;
    const std::string db = dir.file("basestation.sqb");
    makeBaseStationDb(db);
    Application app;
    wire(app, "--web 1 --globes 1:table2:XY1 --db " + db + " --valid-adsb 1:10");
    app.initWeb();
    // Both servers on ports the system chooses.
    app.config->webPort = 0;
    app.globesServer = std::make_unique<GlobesServer>(*app.globesTable, 0, "table2", "XY1");
    app.globesServer->setCounters(app.statisticsHub.get());
    app.start();
    const unsigned webPort = app.httpServer->port();
    const unsigned globesPort = app.globesServer->listeningPort();
    ASSERT_NE(webPort, 0u);
    ASSERT_NE(globesPort, 0u);

    // The recording, stamped now. One pass before the readers start, so that
    // every table they read has aircraft.
    const auto frames = recordedFrames();
    ASSERT_FALSE(frames.empty());
    const auto feedRecording = [&] {
        for (const auto& frame : frames) {
            auto message = boost::make_shared<ModesMessage>();
            message->format = FormatCode::Beast;
            message->frame.assign(frame.begin(), frame.end());
            message->receiveTime = int32_t(unixSeconds(std::chrono::system_clock::now()));
            app.serverManager->handleMessage(message);
        }
    };
    feedRecording();

    constexpr int kRounds = 10;
    std::atomic<int> readersDone{0};
    std::atomic<int> webOk{0};
    std::atomic<int> tablesServed{0};
    std::thread webReader([&] {
        const char* const requests[] = {R"({"statsType":"flights","id":"0"})", R"({"statsType":"tracks"})",
                                        R"({"statsType":"counters"})", R"({"statsType":"log","index":"0"})"};
        for (int round = 0; round < kRounds; ++round) {
            for (const char* data : requests) {
                webOk += ask(webPort, getStats(data)).find(R"("status":"OK")") != std::string::npos ? 1 : 0;
            }
            Logger::log(LogLevel::Info, "web round " + std::to_string(round));
        }
        ++readersDone;
    });
    std::thread globesReader([&] {
        for (int round = 0; round < kRounds; ++round) {
            Logger::log(LogLevel::Info, "table round " + std::to_string(round));
            tablesServed += ask(globesPort, "GET /table2 HTTP/1.0\r\n\r\n").find(":XY1\r\n") != std::string::npos;
        }
        ++readersDone;
    });
    // Until both readers are done, at most 50 passes.
    for (int pass = 1; pass < 50 && readersDone < 2; ++pass) {
        feedRecording();
        Logger::log(LogLevel::Info, "pass " + std::to_string(pass));
    }
    webReader.join();
    globesReader.join();
    // Stopping closes the open flights through the worker.
    app.stop();

    EXPECT_EQ(webOk, 4 * kRounds);
    EXPECT_EQ(tablesServed, kRounds);
    SqliteFixture written(db);
    EXPECT_NE(written.value("SELECT COUNT(*) FROM Aircraft"), "0");
    EXPECT_NE(written.value("SELECT COUNT(*) FROM Flights"), "0");
}

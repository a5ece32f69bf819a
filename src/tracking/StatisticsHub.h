#pragma once

#include "codec/ReceiverLocation.h"
#include "core/Mutex.h"
#include "core/WallClock.h"
#include "routing/CounterSink.h"
#include "routing/DecodedMessageStep.h"
#include "tracking/AircraftTable.h"
#include "tracking/DegreeRangeTable.h"
#include "tracking/LocalTime.h"
#include "tracking/MonthlyChart.h"
#include "tracking/PolarDistancesDumper.h"
#include "tracking/WeeklyChart.h"

#include <boost/asio/io_context.hpp>
#include <boost/shared_ptr.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ModesData;
struct Message;

// What the statistics are built with.
struct StatisticsSettings {
    bool metric = false;  // kilometres; nautical miles without
    // The fixed receiver position; without it no range is measured and the
    // range file is neither read nor written.
    std::optional<ReceiverLocation::Position> receiver;
    int32_t utcOffset = 0;  // local time minus UTC, seconds
    std::string distancesFile = "distances.json";
    std::chrono::microseconds dumpPeriod = PolarDistancesDumper::kDumpPeriod;
    // Seconds of silence after which an aircraft's flight is closed.
    uint32_t flightExpireTime = 3600;
    // The recording worker's queue; without it no flight is recorded.
    AirInfoQueue* recording = nullptr;
    // The aircraft table's first epoch (see AircraftTableSettings).
    uint64_t firstEpoch = 0;
};

// The numbered counters, the per-format and per-type-code counts, the hour-of-
// day rows, the range of the receiver by sector, by degree and as a histogram,
// and the weekly and monthly charts, all fed from the hub's road on the main
// thread and read by the web side on its own thread.
//
// Counters are atomics (the Zovar-E server adds output bytes from its thread);
// everything else is under one guard, which nothing called under it takes again.
class StatisticsHub final : public DecodedMessageStep, public CounterSink {
public:
    enum CounterId : int {
        TotalMsg = 0,
        ModeacMsg = 1,
        ModesMsg = 2,
        ModesShort = 3,
        ModesLong = 4,
        AdsbMsg = 5,
        OutputBytes = 6,
        OutputPositions = 7,
        AdsbNone = 8,
        AdsbNoPosition = 9,
        AdsbIdent = 10,
        AdsbSpos = 11,
        AdsbApos = 12,
        AdsbSpeed = 13,
        AdsbStatus = 14,
        AdsbTstate = 15,
        AdsbAstatus = 16,
        MlatMsg = 17,
        kCounterCount = 18,
    };
    static constexpr int kSectors = 36;
    static constexpr int kBands = 6;
    static constexpr int kHours = 24;
    static constexpr int kFormats = 32;

    // The name under which a counter is reported; nullptr for an unknown id.
    static const char* counterName(int id);

    // Everything the "chart" reply shows, copied under the guard in one go.
    struct ChartSnapshot {
        std::array<uint64_t, kHours> hourlyMessages;
        std::array<uint64_t, kHours> hourlyPositions;
        std::array<std::array<uint64_t, kBands>, kSectors> bandCounts;  // [sector][band]
        std::array<float, kSectors> sectorMax;
        std::vector<uint64_t> histogram;
        WeeklyChart::Days weekly;
        MonthlyChart::Rows monthly;
    };
    struct FormatSnapshot {
        std::array<uint64_t, kFormats> dfCounts;
        std::array<uint64_t, kFormats> typeCodeCounts;
    };

    StatisticsHub(boost::asio::io_context& ioContext, StatisticsSettings settings,
                  WallClock clock = std::chrono::system_clock::now);
    ~StatisticsHub();

    StatisticsHub(const StatisticsHub&) = delete;
    StatisticsHub& operator=(const StatisticsHub&) = delete;

    // With a receiver position: loads the range file (or creates it) and arms
    // the hourly dump.
    void start();
    // Flushes the aircraft, stops the hourly dump and writes the range file
    // once more, when start has read it.
    void stop();

    void addCounter(int32_t id, uint64_t amount) override;
    // A counter that was never used has no value.
    std::optional<uint64_t> counter(int id) const;

    // Every decoded message; main thread only.
    void handleMessage(const boost::shared_ptr<Message>& message, const boost::shared_ptr<ModesData>& data) override;
    void prefetch(uint32_t address) override;

    // Aircraft heard within the last 19 seconds, by class. Never takes the guard.
    void countRecentAircraft(int& modeS, int& adsb, int& mlat);

    AircraftTable& aircraftTable() { return aircraftTable_; }

    ChartSnapshot chartSnapshot() const;
    FormatSnapshot formatSnapshot() const;
    DegreeRangeTable degreeRanges() const;

    uint32_t startTime() const { return startTime_; }
    bool metric() const { return settings_.metric; }
    int32_t utcOffset() const { return settings_.utcOffset; }
    const std::optional<ReceiverLocation::Position>& receiver() const { return settings_.receiver; }

private:
    void countMessage(const ModesData& data, bool position);
    void countHour(uint32_t receiveTime, bool position) REQUIRES(guard_);
    void countRange(const ModesData& data) REQUIRES(guard_);
    void passToAircraftTable(const boost::shared_ptr<Message>& message, const boost::shared_ptr<ModesData>& data);
    void flushAircraft();
    uint32_t aircraftInView();
    void loadDistances();

    StatisticsSettings settings_;
    WallClock clock_;
    float rangeLimit_;

    std::array<std::atomic<uint64_t>, kCounterCount> counters_{};
    std::atomic<uint32_t> countersUsed_{0};  // bit per id: a counter exists from its first use

    mutable Mutex guard_;
    std::vector<uint64_t> histogram_ GUARDED_BY(guard_);
    std::array<uint64_t, kHours> hourlyMessages_ GUARDED_BY(guard_){};
    std::array<uint64_t, kHours> hourlyPositions_ GUARDED_BY(guard_){};
    int currentHour_ GUARDED_BY(guard_) = -1;
    std::array<std::array<uint64_t, kBands>, kSectors> bandCounts_ GUARDED_BY(guard_){};
    std::array<float, kSectors> sectorMax_ GUARDED_BY(guard_){};
    DegreeRangeTable degrees_ GUARDED_BY(guard_);
    std::array<uint64_t, kFormats> dfCounts_ GUARDED_BY(guard_){};
    std::array<uint64_t, kFormats> typeCodeCounts_ GUARDED_BY(guard_){};
    WeeklyChart weeklyChart_ GUARDED_BY(guard_);
    MonthlyChart monthlyChart_ GUARDED_BY(guard_);

    PolarDistancesDumper dumper_;
    // Set once start has read (or created) the range file: only then may the
    // file be written, so a failed start-up never replaces it.
    bool distancesLoaded_ = false;
    bool stopped_ = false;
    uint32_t startTime_;
    AircraftTable aircraftTable_;
};

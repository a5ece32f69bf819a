#pragma once

#include "core/ForwardSecond.h"
#include "core/OwnedTimer.h"
#include "core/WallClock.h"
#include "routing/AircraftTableStep.h"
#include "routing/FatsvRecord.h"

#include <boost/asio/io_context.hpp>
#include <boost/shared_ptr.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class ModesData;

// Keeps one small record per aircraft from the decoded messages and, once a
// second, writes at most one FATSV line per aircraft, throttled so that an
// aircraft holding its course writes seldom. One table feeds every "fatsv"
// output: each line goes to the sink, which hands it to all of them. The hub
// and the timer both run on the main thread, so the table needs no lock; the
// lines of a pass are handed on once the pass over the records is done.
class FatsvTable final : public AircraftTableStep {
public:
    using LineSink = std::function<void(const std::string& line)>;

    static constexpr std::chrono::microseconds kPeriod{1000000};
    // A record without a message for this long goes at the next update.
    static constexpr uint32_t kExpirySeconds = 60;

    FatsvTable(boost::asio::io_context& ioContext, LineSink sink, WallClock clock = std::chrono::system_clock::now,
               std::chrono::microseconds period = kPeriod);
    ~FatsvTable();

    FatsvTable(const FatsvTable&) = delete;
    FatsvTable& operator=(const FatsvTable&) = delete;

    // Merges one decoded message (that passed the duplicate filter) into its
    // aircraft's record, made when missing, after expiring old records.
    void update(const boost::shared_ptr<ModesData>& data) override;

    // Arms the period; every expiry writes the lines and arms it again.
    void startTimer();
    // Cancels the period for good.
    void stopTimer();

    // Makes the record's line unless the throttle holds it back, and notes it
    // as written at `now`; answers whether it made one.
    static bool writeLine(FatsvRecord& record, uint32_t now, std::string& line);

    // The FATSV line of a record, LF included.
    static std::string formatLine(const FatsvRecord& record);

    size_t size() const { return records_.size(); }
    const FatsvRecord* find(uint32_t address) const;

private:
    void fill(const boost::shared_ptr<ModesData>& data, FatsvRecord& record);
    void expire(uint32_t now);
    void handleTimer(const boost::system::error_code& error);

    std::map<uint32_t, FatsvRecord> records_;
    ForwardSecond expirySecond_;
    OwnedTimer timer_;
    std::chrono::microseconds period_;
    LineSink sink_;
    WallClock clock_;
    bool waiting_ = false;            // a period is armed
    std::vector<std::string> lines_;  // of one pass, handed on after it
};

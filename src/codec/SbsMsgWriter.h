#pragma once

#include "core/ForwardSecond.h"
#include "core/WallClock.h"

#include "codec/LineText.h"
#include "codec/SbsAircraftState.h"

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class ModesData;

// Write `now` as the date and time fields of an SBS line joined by ','
// (2021/01/03,14:05:09.042), in UTC or in local time.
void formatSbsDateUtc(std::string& out, std::chrono::system_clock::time_point now);
void formatSbsDateLocal(std::string& out, std::chrono::system_clock::time_point now);

// Turns one decoded message into the SBS line of the "msg" outputs: an "MSG"
// line from the message's own fields, or, for a multilateration result, an
// "MLAT" line from all that the aircraft's recent results told.
class SbsMsgWriter {
public:
    // States of aircraft whose last multilateration result is older than this
    // go at the next purge.
    static constexpr int64_t kStateLifetimeSeconds = 30;

    explicit SbsMsgWriter(WallClock clock = std::chrono::system_clock::now);

    // Sets `line` to the line of the message, CR LF included; false, with
    // nothing changed, when the message has no transmission type.
    // Dated now by the writer's clock, or at `now`: the hub reads the clock
    // once for all messages of a read.
    bool write(const boost::shared_ptr<ModesData>& data, std::string& line);
    bool write(const boost::shared_ptr<ModesData>& data, std::string& line, std::chrono::system_clock::time_point now);
    // Appends the line to `out` (an output's bytes), dated at `now`; false,
    // with nothing appended, when the message has no transmission type.
    bool append(const boost::shared_ptr<ModesData>& data, std::vector<uint8_t>& out,
                std::chrono::system_clock::time_point now);
    // The moment by the writer's clock.
    std::chrono::system_clock::time_point now() const { return clock_(); }

    // The aircraft's state, made when missing, after the purge of old states.
    SbsAircraftState& aircraft(uint32_t address);

    void setLocalTime(bool on) { localTime_ = on; }
    bool localTime() const { return localTime_; }
    size_t aircraftCount() const { return aircraft_.size(); }

    // The transmission type of an "MSG" line for the record, 0 for none.
    static int transmissionType(const ModesData& data);

private:
    SbsAircraftState& aircraft(uint32_t address, int64_t nowSecond);
    // The date and time fields of the moment; the text up to the second is
    // made once per second.
    const std::string& dateText(std::chrono::system_clock::time_point now);
    template <class Out>
    bool writeLine(const ModesData& data, Out& out, std::chrono::system_clock::time_point now);
    // `datePair` is the date and time fields twice over, as an "MSG" line has them.
    void writeMsgLine(const ModesData& data, int type, const std::string& datePair, LineText& line);

    WallClock clock_;
    bool localTime_ = false;
    std::unordered_map<uint32_t, SbsAircraftState> aircraft_;
    ForwardSecond purgeSecond_;
    int64_t cachedSecond_ = INT64_MIN;
    bool cachedLocal_ = false;
    int cachedMillisecond_ = -1;
    std::string cachedSecondText_;  // "2021/01/03,14:05:09"
    std::string date_;
    std::string datePair_;  // `date_`, ',' and `date_` again: made once, not per line
    // The moment `date_` shows: the lines of one read share it.
    std::chrono::system_clock::time_point dateMoment_ = std::chrono::system_clock::time_point::min();
};

/*
 * Keeps one record per aircraft address from the decoded messages and, on each timer expiry, turns
 * the records into FATSV lines. On each message, update first expires idle records and then merges
 * the message into its record through fill. Each pass of handleTimer runs writeLine over every
 * record, collects the lines in lines_, hands them to the sink and re-arms the timer. writeLine
 * measures the gap in receive time between the latest message and the last line, and notes the
 * heading and altitude it wrote so that the next pass can tell whether the aircraft changed
 * course. No line is written until startTimer has armed the first period.
 */
#include "routing/FatsvTable.h"

#include "codec/ModesData.h"
#include "core/Logger.h"
#include "core/NumberText.h"
#include "routing/ReceiveTime.h"

#include <cmath>
#include <cstdlib>

namespace {

// Lines come at most this often per aircraft, in seconds of message time.
constexpr uint32_t kMinimumInterval = 5;
// ... and this seldom for one that is high, has no position, or holds its course.
constexpr uint32_t kSlowInterval = 30;
// ... or this seldom for one lower down that holds its course.
constexpr uint32_t kLowInterval = 10;
// Altitude in feet that decides between the slow and the low interval; see writeLine for how
// exactly 10000 ft falls.
constexpr int32_t kHighAltitude = 10000;
constexpr double kHeadingChange = 2.0;   // degrees
constexpr int64_t kAltitudeChange = 50;  // feet

// Truncated toward zero and written without a fraction; no integer conversion,
// so any value is safe.
void appendTruncated(std::string& out, double value) {
    // Adding 0.0 turns the negative zero that trunc gives for -0.4 into positive zero, so no
    // negative zero reaches appendFixed.
    appendFixed(out, std::trunc(value) + 0.0, 0);
}

}  // namespace

// The timer is not armed here; lines start only once startTimer is called.
FatsvTable::FatsvTable(boost::asio::io_context& ioContext, LineSink sink, WallClock clock,
                       std::chrono::microseconds period)
    : timer_(ioContext), period_(period), sink_(std::move(sink)), clock_(std::move(clock)) {}

FatsvTable::~FatsvTable() {
    timer_.cancel();
    records_.clear();
}

// The receive time is cut to whole seconds. A new record gets lastEmit equal to lastUpdate, so dt
// starts at 0 and its first line waits at least kMinimumInterval seconds of message time. Expiring
// before the lookup means an aircraft that was idle too long comes back as a fresh record.
void FatsvTable::update(const boost::shared_ptr<ModesData>& data) {
    const uint32_t t = uint32_t(data->receiveTime);
    expire(t);
    auto found = records_.find(data->address);
    if (found == records_.end()) {
        FatsvRecord record;
        record.address = data->address;
        record.lastUpdate = t;
        record.lastEmit = t;
        found = records_.emplace(data->address, std::move(record)).first;
    }
    fill(data, found->second);
}

// Each field is overwritten only when the message carries it. The first altitude and the first
// heading also seed the last-written values, so the first throttle test sees no change rather than
// a jump from 0.
void FatsvTable::fill(const boost::shared_ptr<ModesData>& data, FatsvRecord& record) {
    const ModesData& d = *data;
    if (d.has(FieldAltitude)) {
        if (!record.has(FatsvRecord::HasAltitude)) record.lastEmittedAltitude = d.altitude;
        record.altitude = d.altitude;
        record.flags |= FatsvRecord::HasAltitude;
    }
    if (d.has(FieldCallsign)) {
        record.callsign = d.callsign;
        record.flags |= FatsvRecord::HasCallsign;
    }
    if (d.has(FieldSquawk)) {
        record.squawk = d.squawk;
        record.flags |= FatsvRecord::HasSquawk;
    }
    if (d.has(FieldGs)) {
        record.speed = d.gs;
        record.flags |= FatsvRecord::HasSpeed;
    }
    if (d.has(FieldTt)) {
        if (!record.has(FatsvRecord::HasHeading)) record.lastEmittedHeading = d.tt;
        record.heading = d.tt;
        record.flags |= FatsvRecord::HasHeading;
    }
    if (d.has(FieldGr)) {
        record.airGround = d.gr ? 1 : 0;
        record.flags |= FatsvRecord::HasAirGround;
    }
    if (d.has(FieldLat) && d.has(FieldLon)) {
        record.latitude = d.lat;
        record.longitude = d.lon;
        record.flags |= FatsvRecord::HasPosition;
    }
    // Set from every message merged, so a message with an earlier receive time moves lastUpdate
    // back.
    record.lastUpdate = uint32_t(d.receiveTime);
}

// advance lets the walk run at most once per new second of message time; records 60 or more
// seconds behind `now` are erased.
void FatsvTable::expire(uint32_t now) {
    if (!expirySecond_.advance(now)) {
        return;
    }
    for (auto it = records_.begin(); it != records_.end();) {
        if (secondsSince(it->second.lastUpdate, now) >= kExpirySeconds) {
            it = records_.erase(it);
        } else {
            ++it;
        }
    }
}

void FatsvTable::startTimer() {
    waiting_ = true;
    timer_.wait(period_, [this](const boost::system::error_code& error) { handleTimer(error); });
}

void FatsvTable::stopTimer() {
    timer_.cancel();
    // Logs only when a period was armed, so stopping twice logs once.
    if (waiting_) {
        waiting_ = false;
        Logger::log(LogLevel::Debug, "FATSV Timer stop");
    }
}

void FatsvTable::handleTimer(const boost::system::error_code& error) {
    waiting_ = false;
    if (error) {
        // Not re-armed: FATSV output ends for the run.
        logError("FATSV Timer fail " + error.message());
        return;
    }
    // Wall-clock time, not message time; writeLine stamps it into lastEmit.
    const uint32_t now = unixSeconds(clock_());
    lines_.clear();
    {
        // A single string serves the whole pass; writeLine assigns it a fresh line before it is
        // moved out again.
        std::string line;
        for (auto& entry : records_) {
            if (writeLine(entry.second, now, line)) {
                lines_.push_back(std::move(line));
            }
        }
    }
    for (const std::string& line : lines_) {
        sink_(line);
    }
    startTimer();
}

bool FatsvTable::writeLine(FatsvRecord& record, uint32_t now, std::string& line) {
    // When lastEmit is ahead of lastUpdate, the unsigned subtraction below would wrap, so the
    // record waits until a later message passes it.
    if (record.lastEmit > record.lastUpdate) {
        return false;
    }
    const uint32_t dt = record.lastUpdate - record.lastEmit;
    const bool hasAltitude = record.has(FatsvRecord::HasAltitude);
    if (dt < kMinimumInterval) {
        return false;
    }
    // Above 10000 ft with an altitude, or without a position, no line comes before 30 s. At
    // exactly 10000 ft this test does not hold, but quiet below still uses the 30 s interval.
    if (hasAltitude && record.altitude > kHighAltitude && dt < kSlowInterval) {
        return false;
    }
    if (!record.has(FatsvRecord::HasPosition) && dt < kSlowInterval) {
        return false;
    }
    // Holding its course: a line only at the slower interval.
    const bool quiet =
        hasAltitude ? (record.altitude >= kHighAltitude ? dt < kSlowInterval : dt < kLowInterval) : dt < kSlowInterval;
    // Turn is the short way round: a heading of 359 against a last line at 1 gives |358| → 360 -
    // 358 = 2, which is enough for a line.
    if (quiet && record.has(FatsvRecord::HasHeading)) {
        double turn = std::fabs(record.heading - record.lastEmittedHeading);
        if (turn > 180) turn = 360 - turn;
        if (turn < kHeadingChange) {
            return false;
        }
    }
    // The difference is taken in 64 bits so that two extreme int32 altitudes cannot overflow it.
    if (quiet && hasAltitude &&
        std::llabs(int64_t(record.altitude) - int64_t(record.lastEmittedAltitude)) < kAltitudeChange) {
        return false;
    }
    // From here on, change is measured against this line rather than against the last message.
    record.lastEmit = now;
    if (record.has(FatsvRecord::HasHeading)) record.lastEmittedHeading = record.heading;
    if (hasAltitude) record.lastEmittedAltitude = record.altitude;
    line = formatLine(record);
    return true;
}

// Fields appear in a fixed order, each only when its flag is set. "clock" is the message time of
// the last update. The squawk's nibbles printed in hexadecimal give its octal digits, so 0x7700
// gives "7700".
std::string FatsvTable::formatLine(const FatsvRecord& record) {
    std::string line;
    line.reserve(160);
    line += "clock\t";
    appendInteger(line, record.lastUpdate);
    line += "\thexid\t";
    appendHex(line, record.address, 1);
    if (record.has(FatsvRecord::HasCallsign)) {
        line += "\tident\t";
        line += record.callsign;
    }
    if (record.has(FatsvRecord::HasSquawk)) {
        line += "\tsquawk\t";
        appendHex(line, uint32_t(record.squawk), 1);
    }
    if (record.has(FatsvRecord::HasAltitude)) {
        line += "\talt\t";
        appendInteger(line, record.altitude);
    }
    if (record.has(FatsvRecord::HasSpeed)) {
        line += "\tspeed\t";
        appendTruncated(line, record.speed);
    }
    if (record.has(FatsvRecord::HasAirGround)) {
        line += "\tairGround\t";
        line += record.airGround != 0 ? 'G' : 'A';
    }
    if (record.has(FatsvRecord::HasPosition)) {
        line += "\tlat\t";
        appendFixed(line, record.latitude, 5);
        line += "\tlon\t";
        appendFixed(line, record.longitude, 5);
    }
    if (record.has(FatsvRecord::HasHeading)) {
        line += "\theading\t";
        appendTruncated(line, record.heading);
    }
    line += '\n';
    return line;
}

// Pointers into a std::map stay valid while other records come and go, but not once this record is
// erased.
const FatsvRecord* FatsvTable::find(uint32_t address) const {
    const auto found = records_.find(address);
    return found == records_.end() ? nullptr : &found->second;
}

/*
 * Collects receiver statistics from each decoded message: numbered counters, per-format and
 * per-type-code counts, hour-of-day rows, range by sector, band, degree and histogram, the weekly
 * and monthly charts and the aircraft table. handleMessage updates the atomic counters and the
 * aircraft table first, then takes guard_ for everything else, and the snapshot methods copy under
 * that same guard for readers on other threads. start loads or creates the range file before
 * arming the dumper; stop, or failing that the destructor, writes it once more, and only when the
 * load succeeded.
 */
#include "tracking/StatisticsHub.h"

#include "codec/Message.h"
#include "codec/ModesData.h"
#include "core/Geodesy.h"
#include "core/Logger.h"
#include "tracking/ReceiverRange.h"
#include "tracking/ReplyTree.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace {

// Histogram bins are one unit wide, so they cover 0 to 550 km or 0 to 300 NM.
constexpr uint32_t kMetricBins = 550;
constexpr uint32_t kNauticalBins = 300;
constexpr float kMetricRangeLimit = 600;    // km
constexpr float kNauticalRangeLimit = 350;  // NM
// With kBands 6, 100 km bands cover 0 to 600 km; 50 NM bands cover 0 to 300 NM, and the last band
// also takes 300 to 350 NM through the clamp in countRange.
constexpr float kMetricBandWidth = 100;     // km
constexpr float kNauticalBandWidth = 50;    // NM

// The extended squitter counter of a DF17/DF19 type code.
int typeCodeCounter(int32_t typeCode) {
    // Type code 19 lies between the two airborne-position spans, so it is left out of 9..22 and
    // counted as speed; 23 to 27, 30 and anything out of range count as none.
    if (typeCode == 0) {
        return StatisticsHub::AdsbNoPosition;
    }
    if (typeCode >= 1 && typeCode <= 4) {
        return StatisticsHub::AdsbIdent;
    }
    if (typeCode >= 5 && typeCode <= 8) {
        return StatisticsHub::AdsbSpos;
    }
    if ((typeCode >= 9 && typeCode <= 18) || (typeCode >= 20 && typeCode <= 22)) {
        return StatisticsHub::AdsbApos;
    }
    switch (typeCode) {
    case 19:
        return StatisticsHub::AdsbSpeed;
    case 28:
        return StatisticsHub::AdsbStatus;
    case 29:
        return StatisticsHub::AdsbTstate;
    case 31:
        return StatisticsHub::AdsbAstatus;
    default:
        return StatisticsHub::AdsbNone;
    }
}

bool isShortModes(int32_t df) {
    return df == 0 || df == 4 || df == 5 || df == 11;
}

bool isLongModes(int32_t df) {
    return df == 16 || df == 20 || df == 21 || df == 22 || df == 24;
}

AircraftTableSettings aircraftSettings(const StatisticsSettings& settings) {
    AircraftTableSettings aircraft;
    aircraft.flightExpireTime = settings.flightExpireTime;
    aircraft.metric = settings.metric;
    aircraft.receiver = settings.receiver;
    aircraft.firstEpoch = settings.firstEpoch;
    return aircraft;
}

}  // namespace

const char* StatisticsHub::counterName(int id) {
    static const char* const kNames[kCounterCount] = {
        "TOTAL_MSG",    "MODEAC_MSG",       "MODES_MSG",   "MODES_SHORT",     "MODES_LONG",   "ADSB_MSG",
        "OUTPUT_BYTES", "OUTPUT_POSITIONS", "ADSB_NONE",   "ADSB_NOPOSITION", "ADSB_IDENT",   "ADSB_SPOS",
        "ADSB_APOS",    "ADSB_SPEED",       "ADSB_STATUS", "ADSB_TSTATE",     "ADSB_ASTATUS", "MLAT_MSG",
    };
    // Indexed in CounterId order, e.g. id 6 gives OUTPUT_BYTES; negative ids and ids from 18 on
    // give nullptr.
    return id >= 0 && id < kCounterCount ? kNames[id] : nullptr;
}

// settings_ is read after being moved in; this works because it is declared before every member
// built from it.
StatisticsHub::StatisticsHub(boost::asio::io_context& ioContext, StatisticsSettings settings, WallClock clock)
    : settings_(std::move(settings)),
      clock_(std::move(clock)),
      rangeLimit_(settings_.metric ? kMetricRangeLimit : kNauticalRangeLimit),
      histogram_(settings_.metric ? kMetricBins : kNauticalBins, 0),
      weeklyChart_(settings_.utcOffset, unixSecondsOf(clock_), [this] { return aircraftInView(); }),
      monthlyChart_(settings_.utcOffset, clock_),
      dumper_(ioContext, degrees_, settings_.distancesFile, settings_.dumpPeriod),
      startTime_(uint32_t(unixSecondsOf(clock_))),
      aircraftTable_(aircraftSettings(settings_), settings_.recording, clock_) {}

// Without a stop the range file is still written once here, with the timer cancelled first; after
// stop it is not written again.
StatisticsHub::~StatisticsHub() {
    flushAircraft();
    if (distancesLoaded_ && !stopped_) {
        dumper_.cancel();
        dumper_.dump();
    }
}

void StatisticsHub::start() {
    // Without a receiver position distancesLoaded_ stays false, so neither stop nor the destructor
    // ever writes the file.
    if (!settings_.receiver) {
        return;
    }
    loadDistances();
    if (distancesLoaded_) {
        dumper_.start();
    }
}

void StatisticsHub::loadDistances() {
    const std::string& path = settings_.distancesFile;
    std::error_code error;
    // With an error_code this does not throw; any status other than not_found, including an error,
    // goes on to the load, whose failures are handled below.
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        Logger::log(LogLevel::Info, "no " + path + " provided");
        // A missing file is written at once from the current table, and the hourly dumps may go on
        // from there.
        dumper_.dump();
        distancesLoaded_ = true;
        return;
    }
    try {
        // Loaded into a separate table and assigned under the guard, so readers never see a
        // half-loaded one.
        DegreeRangeTable loaded;
        loadPolarDistances(path, loaded);
        MutexLock lock(guard_);
        degrees_ = loaded;
    } catch (const std::runtime_error& failure) {
        logError(failure.what());
        // Kept for the user to look at; a new file takes its place.
        const std::string kept = path + ".bad";
        // If the bad file cannot be moved aside, distancesLoaded_ stays false and nothing ever
        // overwrites it.
        if (std::rename(path.c_str(), kept.c_str()) != 0) {
            logError("unable to keep " + path + " as " + kept + ": the ranges will not be saved");
            return;
        }
        dumper_.dump();
    }
    distancesLoaded_ = true;
}

// Setting stopped_ keeps the destructor from writing the file a second time; it only flushes the
// aircraft again.
void StatisticsHub::stop() {
    flushAircraft();
    dumper_.cancel();
    if (distancesLoaded_) {
        dumper_.dump();
    }
    stopped_ = true;
}

// Callable from any thread. The used bit is set with fetch_or only when the relaxed load shows it
// missing, so a repeat call costs one load and one fetch_add.
void StatisticsHub::addCounter(int32_t id, uint64_t amount) {
    if (id < 0 || id >= kCounterCount) {
        return;
    }
    const uint32_t bit = uint32_t(1) << id;
    if ((countersUsed_.load(std::memory_order_relaxed) & bit) == 0) {
        countersUsed_.fetch_or(bit, std::memory_order_relaxed);
    }
    counters_[size_t(id)].fetch_add(amount, std::memory_order_relaxed);
}

// An id whose bit was never set reads as no value rather than 0, e.g. MODEAC_MSG stays empty
// unless addCounter is called for it, since countMessage never sets it.
std::optional<uint64_t> StatisticsHub::counter(int id) const {
    if (id < 0 || id >= kCounterCount || (countersUsed_.load(std::memory_order_relaxed) & (uint32_t(1) << id)) == 0) {
        return std::nullopt;
    }
    return counters_[size_t(id)].load(std::memory_order_relaxed);
}

// Counters and the aircraft table are updated before the guard is taken; only the format, hour,
// chart and range updates run under it.
void StatisticsHub::handleMessage(const boost::shared_ptr<Message>& message, const boost::shared_ptr<ModesData>& data) {
    const bool position = data->has(FieldLat) && data->has(FieldLon);
    countMessage(*data, position);
    passToAircraftTable(message, data);
    MutexLock lock(guard_);
    // A df or type code outside 0..31 falls in no slot, and type codes are counted only for DF 17
    // and 19.
    if (data->df >= 0 && data->df < kFormats) {
        ++dfCounts_[size_t(data->df)];
    }
    if ((data->df == 17 || data->df == 19) && data->typeCode >= 0 && data->typeCode < kFormats) {
        ++typeCodeCounts_[size_t(data->typeCode)];
    }
    countHour(uint32_t(data->receiveTime), position);
    weeklyChart_.addMessage(*data);
    monthlyChart_.addMessage(*data);
    if (position) {
        countRange(*data);
    }
}

// Without the guard: the charts' day sets are written on the main thread only
// (the readers take the charts' counts), and this runs there.
void StatisticsHub::prefetch(uint32_t address) NO_THREAD_SAFETY_ANALYSIS {
    weeklyChart_.prefetch(address);
    monthlyChart_.prefetch(address);
    aircraftTable_.prefetch(address);
}

void StatisticsHub::countMessage(const ModesData& data, bool position) {
    // Builds every counter this message touches as one mask, e.g. DF 17 with type code 11 and a
    // position sets bits 0, 5, 12 and 7: TOTAL_MSG, ADSB_MSG, ADSB_APOS and OUTPUT_POSITIONS.
    uint32_t counted = 1u << TotalMsg;
    const int32_t df = data.df;
    if (df == 17 || df == 19) {
        counted |= (1u << AdsbMsg) | (1u << typeCodeCounter(data.typeCode));
    } else if (df == 18) {
        counted |= 1u << MlatMsg;
    } else {
        counted |= 1u << ModesMsg;
        // Other formats, e.g. DF 25 or a negative df, count only as MODES_MSG.
        if (isShortModes(df)) {
            counted |= 1u << ModesShort;
        } else if (isLongModes(df)) {
            counted |= 1u << ModesLong;
        }
    }
    if (position) {
        counted |= 1u << OutputPositions;
    }
    if ((countersUsed_.load(std::memory_order_relaxed) & counted) != counted) {
        countersUsed_.fetch_or(counted, std::memory_order_relaxed);
    }
    // These counters have the main thread as their one writer, so a plain
    // read and write does: no locked instruction per message.
    for (uint32_t bits = counted; bits != 0; bits &= bits - 1) {
        // Each turn takes the lowest set bit: __builtin_ctz gives its index and bits &= bits - 1
        // clears it.
        std::atomic<uint64_t>& counter = counters_[size_t(__builtin_ctz(bits))];
        counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}

void StatisticsHub::countHour(uint32_t receiveTime, bool position) {
    // Hours are counted in local time, e.g. with utcOffset 7200 a message at 23:30 UTC falls in
    // hour 1.
    const int64_t local = int64_t(receiveTime) + settings_.utcOffset;
    const int hour = int((local - dayStartOf(local)) / 3600);
    // A slot is reset only when a message arrives in a different hour from the one before.
    if (hour != currentHour_) {
        // The slot still holds the same hour of yesterday.
        hourlyMessages_[size_t(hour)] = 0;
        hourlyPositions_[size_t(hour)] = 0;
        currentHour_ = hour;
    }
    ++hourlyMessages_[size_t(hour)];
    if (position) {
        ++hourlyPositions_[size_t(hour)];
    }
}

void StatisticsHub::countRange(const ModesData& data) {
    if (!settings_.receiver) {
        return;
    }
    const ReceiverLocation::Position& receiver = *settings_.receiver;
    const ReceiverRange range = receiverRange(receiver, data.lat, data.lon, settings_.metric);
    const float d = range.distance;
    const float b = range.bearing;
    // Non-finite or out-of-range results, e.g. from a NaN position, are dropped before any index
    // is derived from them.
    if (!std::isfinite(d) || d < 0 || !std::isfinite(b) || b < 0 || b >= 360) {
        return;
    }
    if (d < rangeLimit_) {
        // Sectors are 10 degrees centred on multiples of 10: bearing 357 gives t 2 and sector 0,
        // bearing 14 gives t 19 and sector 1.
        float t = b + 5;
        if (t >= 360) {
            t -= 360;
        }
        const int sector = std::min(int(t / 10), kSectors - 1);
        const float bandWidth = settings_.metric ? kMetricBandWidth : kNauticalBandWidth;
        const int band = std::min(int(d / bandWidth), kBands - 1);
        ++bandCounts_[size_t(sector)][size_t(band)];
        if (d > sectorMax_[size_t(sector)]) {
            sectorMax_[size_t(sector)] = d;
        }
        // 359.5 degrees and above round to 360, which is north again.
        int degree = int(std::lround(b));
        if (degree == DegreeRangeTable::kDegrees) {
            degree = 0;
        }
        // Each degree keeps its farthest position with its coordinates; this is the table the
        // dumper writes.
        if (d > degrees_.maxRange[size_t(degree)]) {
            degrees_.maxRange[size_t(degree)] = d;
            degrees_.lat[size_t(degree)] = float(data.lat);
            degrees_.lon[size_t(degree)] = float(data.lon);
        }
    }
    // Independent of rangeLimit_: the distance counts in bin int(d), e.g. 420.7 km in bin 420,
    // while 570 km reaches the sector and degree tables but not the 550-bin histogram.
    if (d < float(histogram_.size())) {
        ++histogram_[size_t(d)];
    }
}

void StatisticsHub::passToAircraftTable(const boost::shared_ptr<Message>& message,
                                        const boost::shared_ptr<ModesData>& data) {
    aircraftTable_.handleMessage(*message, *data);
}

void StatisticsHub::flushAircraft() {
    aircraftTable_.flush();
}

void StatisticsHub::countRecentAircraft(int& modeS, int& adsb, int& mlat) {
    // Under the aircraft table's mutex only.
    aircraftTable_.countRecentAircraft(modeS, adsb, mlat);
}

// The weekly chart's count of aircraft in view: the sum of the three classes.
uint32_t StatisticsHub::aircraftInView() {
    int modeS = 0;
    int adsb = 0;
    int mlat = 0;
    countRecentAircraft(modeS, adsb, mlat);
    return uint32_t(modeS + adsb + mlat);
}

StatisticsHub::ChartSnapshot StatisticsHub::chartSnapshot() const {
    MutexLock lock(guard_);
    // The rows and both charts are copied under one lock, so a reply shows them all at the same
    // moment.
    return ChartSnapshot{hourlyMessages_, hourlyPositions_,    bandCounts_,         sectorMax_,
                         histogram_,      weeklyChart_.days(), monthlyChart_.rows()};
}

StatisticsHub::FormatSnapshot StatisticsHub::formatSnapshot() const {
    MutexLock lock(guard_);
    return FormatSnapshot{dfCounts_, typeCodeCounts_};
}

DegreeRangeTable StatisticsHub::degreeRanges() const {
    MutexLock lock(guard_);
    // Returned by value, so the caller reads the table without holding the guard.
    return degrees_;
}

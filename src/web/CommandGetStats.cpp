/*
 * Answers "getStats" requests by dispatching on "data.statsType" to builders that read the
 * StatisticsHub and ProgramConfig into a stats tree; long aircraft lists go out as JSON written
 * ahead through JsonFragments. execute swaps the finished tree into the reply only on success, and
 * any exception clears the fragments and yields an error instead. readsSnapshot and widen let the
 * server share replies: widen notes the table's epoch in windows_ and rewrites an incremental
 * "flights" request into a wider one from an earlier epoch. The static readers parse the numbers
 * in a request strictly, refusing a value rather than wrapping it.
 */
#include "web/CommandGetStats.h"

#include "core/HexDigit.h"
#include "core/JsonFragments.h"
#include "core/Logger.h"
#include "core/ProgramConfig.h"
#include "tracking/ReplyTree.h"
#include "tracking/StatisticsHub.h"
#include "web/AircraftReplies.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

using boost::property_tree::ptree;

namespace {

// The histogram bins that the page draws; a longer kilometre histogram is cut here.
constexpr size_t kReportedBins = 500;

// An object "0", "1", ... of the values.
template <typename Array>
void indexedObject(const Array& values, ptree& object) {
    // The keys are the indexes "0", "1" and so on, and the values are decimal text.
    for (size_t i = 0; i < values.size(); ++i) {
        addValue(object, std::to_string(i), std::to_string(values[i]));
    }
}

// The reply already holds "status", so the put below changes that key in place after "message" is
// added.
void fail(ptree& reply, const std::string& message) {
    reply.put("message", message);
    reply.put("status", "ERROR");
}

}  // namespace

CommandGetStats::CommandGetStats(StatisticsHub& hub, const ProgramConfig& config, std::string version)
    : hub_(hub), config_(config), version_(std::move(version)) {}

const std::string& CommandGetStats::name() const {
    static const std::string kName = "getStats";
    return kName;
}

// The aircraft lists: the map polls them, and they are the large replies.
bool CommandGetStats::readsSnapshot(const ptree& request) const {
    // Only these two lists may be answered from a recent reply; every other type is built fresh
    // each time.
    const auto type = request.get_optional<std::string>("data.statsType");
    return type && (*type == "flights" || *type == "tracks");
}

bool CommandGetStats::widen(const ptree& request, int64_t nowMs, Wider& wider) {
    const auto type = request.get_optional<std::string>("data.statsType");
    uint64_t clientEpoch = 0;
    // A request with an aircraft selected, another stats type or an unreadable "data.id" is
    // answered alone.
    if (!type || *type != "flights" || requestIcao(request) != 0 || !readEpoch(request, "data.id", clientEpoch)) {
        return false;
    }
    const uint64_t tableEpoch = hub_.aircraftTable().epoch();
    // An epoch ahead of the table's is from before a restart: answered in full, alone.
    if (clientEpoch > tableEpoch) return false;
    // Noted on each call, so the windows follow the table's epoch as requests arrive.
    windows_.note(nowMs, tableEpoch);
    const std::optional<uint64_t> from = windows_.widened(clientEpoch);
    // When EpochWindows gives no earlier epoch to start from, the request is answered alone.
    if (!from) return false;
    wider.request.clear();
    wider.request.put("req", name());
    wider.request.put("data.statsType", "flights");
    // The wider request asks for the list since the earlier epoch, so its reply covers everything
    // that changed after the client's own epoch.
    wider.request.put("data.id", std::to_string(*from));
    wider.from = clientEpoch;
    // The start of the open window, reported as the bound below which a request's epoch must lie
    // for a reply made from now on to answer it.
    wider.reaches = windows_.openStart();
    return true;
}

void CommandGetStats::execute(const ptree& request, ptree& reply, JsonFragments& fragments) {
    const auto type = request.get_optional<std::string>("data.statsType");
    if (!type) {
        fail(reply, "Incorrect stats type");
        return;
    }
    ptree stats;
    try {
        if (*type == "df") {
            dfJson(stats);
        } else if (*type == "counters") {
            countersJson(stats);
        } else if (*type == "chart") {
            chartJson(stats);
        } else if (*type == "polarDistances") {
            polarJson(stats);
        } else if (*type == "flights") {
            if (!flightsJson(request, stats, fragments)) {
                fail(reply, "Invalid index");
                return;
            }
        } else if (*type == "tracks") {
            tracksJson(stats, fragments);
        } else if (*type == "track") {
            const std::string error = trackJson(request, stats, fragments);
            if (!error.empty()) {
                fail(reply, error);
                return;
            }
        } else if (*type == "log") {
            if (!logJson(request, stats)) {
                fail(reply, "Invalid index");
                return;
            }
        } else if (*type == "ver") {
            versionJson(stats);
        } else {
            fail(reply, "Invalid stats type");
            return;
        }
    } catch (const std::exception&) {
        // What was written ahead goes with the stats it belonged to.
        fragments.clear();
        fail(reply, "Can't get stats");
        return;
    }
    // Swapping moves the built tree into the reply without copying it; this happens only after
    // every builder has succeeded, so a failure leaves no partial stats.
    reply.put_child("stats", ptree()).swap(stats);
    reply.put("status", "OK");
}

// Decimal digits only, at most `max`: a sign, a fraction, letters or a larger
// number make it unreadable, never wrapped.
bool CommandGetStats::readUnsigned(const ptree& request, const char* path, uint64_t max, uint64_t& value) {
    const auto text = request.get_optional<std::string>(path);
    // The largest 64-bit number has 20 digits, so a longer text is refused, even one padded with
    // leading zeros.
    if (!text || text->empty() || text->size() > 20 ||
        !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    uint64_t number = 0;
    for (const char c : *text) {
        const uint64_t digit = uint64_t(c - '0');
        // Keeps number * 10 + digit at most max without overflowing: with max 4294967295 and
        // number 429496729, the digit 5 passes and the digit 6 is refused, since (4294967295 - 6)
        // / 10 is 429496728.
        if (number > (max - digit) / 10) {
            return false;
        }
        number = number * 10 + digit;
    }
    value = number;
    return true;
}

bool CommandGetStats::readEpoch(const ptree& request, const char* path, uint64_t& value) {
    return readUnsigned(request, path, std::numeric_limits<uint64_t>::max(), value);
}

uint64_t CommandGetStats::trackSince(const ptree& request) {
    uint64_t since = 0;
    // A missing or unreadable "data.tid" means the whole track.
    return readEpoch(request, "data.tid", since) ? since : 0;
}

uint32_t CommandGetStats::requestIcao(const ptree& request) {
    const auto text = request.get_optional<std::string>("data.icao");
    if (!text) {
        return 0;
    }
    const char* p = text->c_str();
    // Leading blanks are skipped in the way strtoul skips them.
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // "0x" is skipped only when a hex digit follows, so "0x" alone reads as the digit 0 and stops
    // at the 'x'.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigitValue(p[2]) >= 0) {
        p += 2;
    }
    uint64_t address = 0;
    int digits = 0;
    for (; hexDigitValue(*p) >= 0; ++p, ++digits) {
        address = address * 16 + uint64_t(hexDigitValue(*p));
        // Checked after each digit, so any text worth more than 0xFFFFFFFF gives 0 before it can
        // grow any further.
        if (address > std::numeric_limits<uint32_t>::max()) {
            return 0;
        }
    }
    // No address is negative.
    return digits == 0 || negative ? 0 : uint32_t(address);
}

bool CommandGetStats::flightsJson(const ptree& request, ptree& stats, JsonFragments& fragments) {
    uint64_t clientEpoch = 0;
    // An unreadable "data.id" makes execute answer "Invalid index".
    if (!readEpoch(request, "data.id", clientEpoch)) {
        return false;
    }
    addValue(stats, "M", boolText(hub_.metric()));
    writeFlights(hub_.aircraftTable().snapshot(false, clientEpoch, requestIcao(request), trackSince(request)), stats,
                 fragments);
    // The page notices a restart by this.
    addValue(stats, "s", std::to_string(hub_.startTime()));
    return true;
}

void CommandGetStats::tracksJson(ptree& stats, JsonFragments& fragments) {
    addValue(stats, "M", boolText(hub_.metric()));
    writeFlights(hub_.aircraftTable().snapshot(true, 0, 0, 0), stats, fragments);
}

std::string CommandGetStats::trackJson(const ptree& request, ptree& stats, JsonFragments& fragments) {
    // A missing "data.icao" and an unreadable one get different error texts.
    if (!request.get_optional<std::string>("data.icao")) {
        return "Icao not found";
    }
    const uint32_t icao = requestIcao(request);
    // An address that reads as 0 is refused just like an unreadable one.
    if (icao == 0) {
        return "Ivalid icao";
    }
    addValue(stats, "M", boolText(hub_.metric()));
    // Without a profile, the stats hold only "M" and the reply still succeeds.
    if (const auto profile = hub_.aircraftTable().profile(icao, trackSince(request))) {
        writeProfile(*profile, stats, fragments);
    }
    return std::string();
}

void CommandGetStats::countersJson(ptree& stats) {
    ptree& counters = addChild(stats, "counters");
    // In id order, as the page lists them.
    for (int id = 0; id < StatisticsHub::kCounterCount; ++id) {
        // A counter with no value is left out of the reply.
        if (const auto value = hub_.counter(id)) {
            addValue(counters, StatisticsHub::counterName(id), std::to_string(*value));
        }
    }
    int modeS = 0;
    int adsb = 0;
    int mlat = 0;
    hub_.countRecentAircraft(modeS, adsb, mlat);
    addValue(counters, "FLIGHTS_MODES", std::to_string(uint32_t(modeS)));
    addValue(counters, "FLIGHTS_ADSB", std::to_string(uint32_t(adsb)));
    addValue(counters, "FLIGHTS_MLAT", std::to_string(uint32_t(mlat)));
    addValue(counters, "STARTUP_TIME", std::to_string(hub_.startTime()));
    if (const auto& receiver = hub_.receiver()) {
        addValue(counters, "RECEIVER_LAT", doubleText(receiver->latitude));
        addValue(counters, "RECEIVER_LON", doubleText(receiver->longitude));
    }
    if (config_.hasReferencePoint) {
        addValue(counters, "REFPOINT_LAT", floatText(config_.referencePoint.lat));
        addValue(counters, "REFPOINT_LON", floatText(config_.referencePoint.lon));
        addValue(counters, "REFPOINT_LABEL", config_.referencePoint.label);
    }
    // The offset of the hours and days that the statistics count by, for the
    // page to say whose time they are in.
    addValue(counters, "UTC_OFFSET", std::to_string(hub_.utcOffset()));

    ptree& points = addChild(stats, "additionalPoints");
    for (const MapPoint& point : config_.additionalPoints) {
        // Children with empty keys are written as the elements of a JSON array.
        ptree& item = addChild(points, std::string());
        addValue(item, "label", point.label);
        addValue(item, "lattitude", floatText(point.lat));
        addValue(item, "longtitude", floatText(point.lon));
    }
}

void CommandGetStats::dfJson(ptree& stats) {
    const StatisticsHub::FormatSnapshot formats = hub_.formatSnapshot();
    indexedObject(formats.dfCounts, addChild(stats, "df"));
    indexedObject(formats.typeCodeCounts, addChild(stats, "adsb"));
}

void CommandGetStats::chartJson(ptree& stats) {
    // Copied under the hub's guard in one go; the tree is built without it.
    const StatisticsHub::ChartSnapshot chart = hub_.chartSnapshot();
    addValue(stats, "M", boolText(hub_.metric()));

    ptree& distances = addChild(stats, "distances");
    // Empty bins are left out, so the object lists only the bins that hold a count.
    for (size_t bin = 0; bin < std::min(chart.histogram.size(), kReportedBins); ++bin) {
        if (chart.histogram[bin] != 0) {
            addValue(distances, std::to_string(bin), std::to_string(chart.histogram[bin]));
        }
    }

    ptree& hours = addChild(stats, "hours");
    indexedObject(chart.hourlyMessages, addChild(hours, "msgs"));
    indexedObject(chart.hourlyPositions, addChild(hours, "positions"));

    ptree& polar = addChild(stats, "polar");
    ptree& bands = addChild(polar, "msgs");
    for (int band = 0; band < StatisticsHub::kBands; ++band) {
        ptree& sectors = addChild(bands, std::to_string(band));
        for (int sector = 0; sector < StatisticsHub::kSectors; ++sector) {
            // bandCounts is indexed by sector and then band, while the reply nests band and then
            // sector.
            addValue(sectors, std::to_string(sector), std::to_string(chart.bandCounts[size_t(sector)][size_t(band)]));
        }
    }
    ptree& sectorMax = addChild(polar, "distance");
    for (int sector = 0; sector < StatisticsHub::kSectors; ++sector) {
        addValue(sectorMax, std::to_string(sector), floatText(chart.sectorMax[size_t(sector)]));
    }

    ptree& hourly = addChild(stats, "hourly");
    WeeklyChart::toJson(chart.weekly, addChild(hourly, "stats"));
    // The page labels the rows with the days.
    WeeklyChart::timestampsJson(chart.weekly, addChild(hourly, "timestamps"));

    MonthlyChart::toJson(chart.monthly, addChild(stats, "month"));
}

void CommandGetStats::polarJson(ptree& stats) {
    writePolarDistances(hub_.degreeRanges(), addChild(stats, "polarDistances"));
}

bool CommandGetStats::logJson(const ptree& request, ptree& stats) {
    // The web log numbers its lines with 32 bits.
    uint64_t index = 0;
    // Refused rather than truncated when the index does not fit in 32 bits.
    if (!readUnsigned(request, "data.index", std::numeric_limits<uint32_t>::max(), index)) {
        return false;
    }
    if (!config_.disableWebLog) {
        // Each line as [index, level, text].
        for (const WebLogEntry& entry : Logger::webLogSince(uint32_t(index))) {
            ptree& row = addChild(stats, std::string());
            addValue(row, std::string(), std::to_string(entry.index));
            addValue(row, std::string(), std::to_string(entry.level));
            addValue(row, std::string(), entry.line);
        }
    } else if (index == 0) {
        ptree& entry = addChild(stats, std::string());
        for (const char* text : {"1", "4", "Web Log Disabled."}) {
            addValue(entry, std::string(), text);
        }
    }
    return true;
}

void CommandGetStats::versionJson(ptree& stats) {
    addValue(stats, "version", version_);
}

#include "web/AircraftReplies.h"

#include "core/JsonFragments.h"
#include "core/JsonTextWriter.h"
#include "tracking/FlightProfile.h"
#include "tracking/PolarDistancesDumper.h"
#include "tracking/ReplyTree.h"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

using boost::property_tree::ptree;

namespace {

// About what one aircraft and one track point take as text, so the reply
// text is allocated once.
constexpr size_t kRecordBytes = 320;
constexpr size_t kTrackPointBytes = 32;
// A list of fewer aircraft than this per thread is written by the web thread alone.
constexpr size_t kRecordsPerThread = 2000;
constexpr size_t kMostWritingThreads = 4;
// About what one [ms, value] pair of a profile takes as text.
constexpr size_t kPairBytes = 24;

template <typename Value>
void addPairs(ptree& reply, JsonFragments& fragments, const char* key,
              const std::vector<std::pair<int64_t, Value>>& pairs) {
    if (pairs.empty()) return;
    std::string json;
    json.reserve(pairs.size() * kPairBytes);
    {
        JsonTextWriter writer(json);
        writer.beginArray();
        for (const auto& pair : pairs) {
            writer.beginArray();
            writer.value(pair.first);
            writer.value(pair.second);
            writer.endArray();
        }
        writer.endArray();
    }
    fragments.add(reply, key, std::move(json));
}

}  // namespace

void writeFlights(const AircraftTable::FlightsSnapshot& snapshot, ptree& reply, JsonFragments& fragments) {
    reply.put("epoch", snapshot.epoch);
    const AircraftRecordList& records = snapshot.records;
    if (records.empty()) {
        // An empty node, which the compact writer writes as "".
        reply.put_child("flights", ptree());
        return;
    }
    // A long list is written in parts side by side on a few threads: the
    // text takes longer than the gathering, and the web thread serves every
    // poller meanwhile. The parts joined by commas are the one list's text.
    const size_t count = records.size();
    const size_t parts = std::max<size_t>(1, std::min(kMostWritingThreads, count / kRecordsPerThread));
    auto writePart = [&records, count, parts](size_t part, std::string& text) {
        const size_t begin = count * part / parts;
        const size_t end = count * (part + 1) / parts;
        JsonTextWriter writer(text);
        for (size_t i = begin; i < end; ++i) records.writeJson(i, writer);
    };
    std::vector<std::string> texts(parts - 1);
    std::vector<std::future<void>> others;
    for (size_t part = 1; part < parts; ++part) {
        others.push_back(std::async(std::launch::async, writePart, part, std::ref(texts[part - 1])));
    }
    std::string flights;
    flights.reserve(count * kRecordBytes + records.trackPoints() * kTrackPointBytes);
    flights += '[';
    writePart(0, flights);
    for (size_t part = 1; part < parts; ++part) {
        others[part - 1].get();
        flights += ',';
        flights += texts[part - 1];
    }
    flights += ']';
    fragments.add(reply, "flights", std::move(flights));
}

void writeProfile(const AircraftTable::ProfileSnapshot& snapshot, ptree& reply, JsonFragments& fragments) {
    const FlightProfile& profile = snapshot.profile;
    addPairs(reply, fragments, "altPoints", profile.altPoints);
    addPairs(reply, fragments, "speedPoints", profile.speedPoints);
    if (profile.hasTakeOff) {
        ptree& takeOff = addChild(reply, "takeOff");
        addValue(takeOff, "timestamp", std::to_string(profile.takeOffTime));
        addValue(takeOff, "speed", doubleText(profile.takeOffSpeed));
    }
    reply.put("epoch", snapshot.epoch);
}

void writePolarDistances(const DegreeRangeTable& table, ptree& array) {
    for (int k = 0; k < DegreeRangeTable::kDegrees; ++k) {
        ptree& element = addChild(array, std::string());
        if (table.maxRange[size_t(k)] > 0) {
            addValue(element, std::string(), fixedText(table.lat[size_t(k)]));
            addValue(element, std::string(), fixedText(table.lon[size_t(k)]));
        }
    }
}

/*
 * Shapes table snapshots into parts of the getStats reply. Long arrays are written as JSON text by
 * JsonTextWriter into a string reserved from rough per-item sizes, then attached through
 * JsonFragments; small parts go through the property tree. writeFlights writes every snapshot part
 * but the first on its own thread, while the calling thread writes the first straight into the
 * list, then joins them in order.
 */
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
// About what one [ms, value] pair of a profile takes as text.
constexpr size_t kPairBytes = 24;

template <typename Value>
void addPairs(ptree& reply, JsonFragments& fragments, const char* key,
              const std::vector<std::pair<int64_t, Value>>& pairs) {
    // With no pairs the key is left out of the reply rather than written as an empty array.
    if (pairs.empty()) return;
    std::string json;
    json.reserve(pairs.size() * kPairBytes);
    {
        JsonTextWriter writer(json);
        // Each pair becomes a two-element array, giving [[ms, value], ...].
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
    if (snapshot.size() == 0) {
        // An empty node, which the compact writer writes as "".
        reply.put_child("flights", ptree());
        return;
    }
    // The parts are written side by side, as they were gathered; joined by
    // commas they are the one list's text.
    const std::vector<AircraftRecordList>& parts = snapshot.parts;
    auto writePart = [&parts](size_t part, std::string& text) {
        JsonTextWriter writer(text);
        for (size_t i = 0; i < parts[part].size(); ++i) parts[part].writeJson(i, writer);
    };
    std::vector<std::string> texts(parts.size());
    std::vector<std::future<void>> others;
    // Parts 1 onward are written on their own threads into texts; part 0 is written by this thread
    // while they run.
    for (size_t part = 1; part < parts.size(); ++part) {
        others.push_back(std::async(std::launch::async, writePart, part, std::ref(texts[part])));
    }
    size_t trackPoints = 0;
    for (const AircraftRecordList& part : parts) trackPoints += part.trackPoints();
    std::string flights;
    // Example: 10 aircraft with 200 track points reserve 10*320 + 200*32 = 9600 bytes.
    flights.reserve(snapshot.size() * kRecordBytes + trackPoints * kTrackPointBytes);
    flights += '[';
    writePart(0, flights);
    for (size_t part = 1; part < parts.size(); ++part) {
        // get waits for that part and rethrows what its thread threw; parts join in order, so the
        // list keeps the snapshot's order.
        others[part - 1].get();
        if (texts[part].empty()) continue;
        // An empty part adds no comma, and no comma follows the opening bracket when part 0 wrote
        // nothing.
        if (flights.size() > 1) flights += ',';
        flights += texts[part];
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
        // A degree with no range above zero stays an empty element, so the array always has
        // kDegrees entries.
        if (table.maxRange[size_t(k)] > 0) {
            addValue(element, std::string(), fixedText(table.lat[size_t(k)]));
            addValue(element, std::string(), fixedText(table.lon[size_t(k)]));
        }
    }
}

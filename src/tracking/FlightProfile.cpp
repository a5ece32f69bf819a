/*
 * Writes a flight profile into a reply tree. The altitude and speed series go in as prebuilt JSON
 * array text through the fragments, and the take-off point goes in as an ordinary child node.
 */
#include "tracking/FlightProfile.h"

#include "core/JsonFragments.h"
#include "core/JsonTextWriter.h"
#include "tracking/ReplyTree.h"

#include <boost/property_tree/ptree.hpp>

#include <string>

using boost::property_tree::ptree;

namespace {

// About what one [ms, value] pair takes as text.
constexpr size_t kPairBytes = 24;

template <typename Value>
void addPairs(ptree& reply, JsonFragments& fragments, const char* key,
              const std::vector<std::pair<int64_t, Value>>& pairs) {
    // An empty series is never handed to the fragments, so no key is added for it.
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

void FlightProfile::toJson(ptree& reply, JsonFragments& fragments) const {
    addPairs(reply, fragments, "altPoints", altPoints);
    addPairs(reply, fragments, "speedPoints", speedPoints);
    if (hasTakeOff) {
        ptree& takeOff = addChild(reply, "takeOff");
        addValue(takeOff, "timestamp", std::to_string(takeOffTime));
        addValue(takeOff, "speed", doubleText(takeOffSpeed));
    }
}

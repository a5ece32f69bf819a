/*
 * Helpers for driving an AircraftTable in tests. TestFrame builds the decoded data and the raw
 * message of one reception. RecordingQueue stands in for the recording worker and keeps every
 * lookup, command and batch of flight records the table queues. flightsReply and profileReply take
 * a table snapshot, write it through the JSON writer and read it back as a property tree.
 * aircraftIn, keysOf and mergeFlights inspect those trees, and mergeFlights replays replies the
 * way a page keeps its copy.
 */
#pragma once

#include "codec/Message.h"
#include "codec/ModesData.h"
#include "core/JsonTextWriter.h"
#include "tracking/AirInfoQueue.h"
#include "tracking/AircraftRecord.h"
#include "tracking/AircraftTable.h"
#include "tracking/FlightProfile.h"
#include "tracking/ReplyTree.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// A clock standing at `seconds` after the Unix epoch.
inline std::chrono::system_clock::time_point atUnixSeconds(uint32_t seconds) {
    // The table's clock callback returns this, so a test moves time only by changing the seconds
    // it passes.
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// One decoded message, built field by field.
struct TestFrame {
    // The receive time goes on both the data and the message so that either one carries the same
    // second; the default downlink format is 17.
    TestFrame(uint32_t address, uint32_t time, int df = 17) {
        data.df = df;
        data.address = address;
        data.receiveTime = int32_t(time);
        message.receiveTime = int32_t(time);
    }
    TestFrame& typeCode(int tc) {
        data.typeCode = tc;
        return *this;
    }
    TestFrame& position(double lat, double lon) {
        // Each setter stores the value and also marks its field as present with data.set,
        // returning the frame so that calls chain.
        data.lat = lat;
        data.lon = lon;
        data.set(FieldLat);
        data.set(FieldLon);
        return *this;
    }
    TestFrame& altitude(int feet) {
        data.altitude = feet;
        data.set(FieldAltitude);
        return *this;
    }
    TestFrame& track(double degrees) {
        data.tt = degrees;
        data.set(FieldTt);
        return *this;
    }
    TestFrame& speed(double knots) {
        data.gs = knots;
        data.set(FieldGs);
        return *this;
    }
    TestFrame& verticalRate(int rate) {
        data.vr = rate;
        data.set(FieldVr);
        return *this;
    }
    TestFrame& ground(bool onGround) {
        data.gr = onGround;
        data.set(FieldGr);
        return *this;
    }
    TestFrame& squawk(int code) {
        data.squawk = code;
        data.set(FieldSquawk);
        return *this;
    }
    TestFrame& callsign(const std::string& text) {
        data.callsign = text;
        data.set(FieldCallsign);
        return *this;
    }
    TestFrame& controlField(int cf) {
        data.cf = cf;
        data.set(FieldCf);
        return *this;
    }
    TestFrame& heading(double degrees) {
        data.hdg = degrees;
        data.set(FieldHdg);
        return *this;
    }
    TestFrame& headingReference(bool magnetic) {
        data.hrd = magnetic;
        data.set(FieldHrd);
        return *this;
    }
    TestFrame& trueAirspeed(int knots) {
        data.tas = knots;
        data.set(FieldTas);
        return *this;
    }
    TestFrame& mach(int thousandths) {
        data.mach = thousandths;
        data.set(FieldMach);
        return *this;
    }
    TestFrame& signal(uint8_t level) {
        // Signal and source id belong to the message, not the decoded data; sourceId also sets
        // hasId so the id counts as present.
        message.signal = level;
        return *this;
    }
    TestFrame& sourceId(const std::string& id) {
        message.hasId = true;
        message.id = id;
        return *this;
    }

    ModesData data;
    Message message;
};

// The recording worker's stand-in: keeps what the table queues.
class RecordingQueue : public AirInfoQueue {
public:
    // Only the address is kept; the second argument is dropped.
    void queueAircraftLookup(uint32_t address, uint32_t) override { lookups.push_back(address); }
    // The command is copied by value, so later checks read the fields as they were when it was
    // pushed.
    void push(std::shared_ptr<AirInfoCommand> command) override { routes.push_back(*command); }
    void queueCloseFlights(const std::list<FlightRecord>& flights) override { closes.push_back(flights); }
    // Last flights land in the same list as closed flights, so a test counts both kinds of batch
    // together; one call adds one entry however many records it holds.
    void queueLastFlights(const std::list<FlightRecord>& flights) override { closes.push_back(flights); }
    bool recordsFlights() const override { return false; }

    std::vector<uint32_t> lookups;
    std::vector<AirInfoCommand> routes;
    std::vector<std::list<FlightRecord>> closes;
};

// A flight profile as the tree its reply reads back as: "altPoints" and
// "speedPoints" as [ms, value] pairs (each when it has a point), "takeOff".
inline boost::property_tree::ptree profileTree(const FlightProfile& profile) {
    boost::property_tree::ptree tree;
    const auto addPairs = [&](const char* key, const auto& pairs) {
        // A list with no points leaves its key out, so a profile with no altitude points has no
        // "altPoints" at all.
        if (pairs.empty()) return;
        boost::property_tree::ptree list;
        for (const auto& pair : pairs) {
            boost::property_tree::ptree point;
            // Each point becomes an array of two unnamed children: the millisecond stamp as
            // integer text, then the value as the stream prints it.
            point.push_back({"", boost::property_tree::ptree(std::to_string(pair.first))});
            std::ostringstream value;
            value << pair.second;
            point.push_back({"", boost::property_tree::ptree(value.str())});
            list.push_back({"", point});
        }
        tree.put_child(key, list);
    };
    addPairs("altPoints", profile.altPoints);
    addPairs("speedPoints", profile.speedPoints);
    if (profile.hasTakeOff) {
        tree.put("takeOff.timestamp", std::to_string(profile.takeOffTime));
        // The take-off speed goes through doubleText, the same formatting the reply writer uses
        // for doubles.
        tree.put("takeOff.speed", doubleText(profile.takeOffSpeed));
    }
    return tree;
}

// The aircraft list of a snapshot written by one writer, in table order.
inline std::string flightsListText(const AircraftTable::FlightsSnapshot& snapshot) {
    std::string flights;
    {
        // The text is whole once the writer has gone.
        JsonTextWriter writer(flights);
        writer.beginArray();
        // Parts are written one after another into a single array, each record by its index, so
        // the order matches the table's order.
        for (const AircraftRecordList& part : snapshot.parts) {
            for (size_t i = 0; i < part.size(); ++i) part.writeJson(i, writer);
        }
        writer.endArray();
    }
    return flights;
}

// The "flights" reply as one tree.
inline boost::property_tree::ptree flightsReply(AircraftTable& table, bool withTrack, uint64_t clientEpoch,
                                                uint32_t selected = 0, uint64_t trackSince = 0) {
    const AircraftTable::FlightsSnapshot snapshot = table.snapshot(withTrack, clientEpoch, selected, trackSince);
    const std::string flights = flightsListText(snapshot);
    // The array is wrapped under a key and the child is taken back out, so the reply's "flights"
    // holds the aircraft objects directly.
    std::istringstream text("{\"list\":" + flights + "}");
    boost::property_tree::ptree read;
    boost::property_tree::read_json(text, read);
    boost::property_tree::ptree reply;
    // The epoch comes from the snapshot, not from the table, so messages handled after the
    // snapshot do not shift it.
    reply.put("epoch", snapshot.epoch);
    reply.put_child("flights", read.get_child("list"));
    return reply;
}

// The "track" reply as one tree; empty for an unknown aircraft.
inline boost::property_tree::ptree profileReply(AircraftTable& table, uint32_t address, uint64_t trackSince) {
    const auto snapshot = table.profile(address, trackSince);
    // An unknown address gives an empty tree, which tests check with empty().
    if (!snapshot) return boost::property_tree::ptree();
    boost::property_tree::ptree reply = profileTree(snapshot->profile);
    reply.put("epoch", snapshot->epoch);
    return reply;
}

// The aircraft object whose "I" is `icao`, or nullptr.
inline const boost::property_tree::ptree* aircraftIn(const boost::property_tree::ptree& reply,
                                                     const std::string& icao) {
    for (const auto& entry : reply.get_child("flights")) {
        // The first object whose "I" matches wins; an object without "I" compares as the empty
        // string.
        if (entry.second.get<std::string>("I", "") == icao) return &entry.second;
    }
    return nullptr;
}

// The keys of an object in their order, blank-separated.
inline std::string keysOf(const boost::property_tree::ptree& object) {
    std::string keys;
    for (const auto& child : object) {
        // A blank goes before every key except the first, so "A C" rather than " A C".
        if (!keys.empty()) keys += ' ';
        keys += child.first;
    }
    return keys;
}

// What a page holds of the aircraft list: every aircraft's keys, merged as the
// page merges a reply ("R" removes the aircraft, "" removes a value).
using PageCopy = std::map<std::string, std::map<std::string, std::string>>;

inline void mergeFlights(PageCopy& copy, const boost::property_tree::ptree& flights) {
    for (const auto& item : flights) {
        const boost::property_tree::ptree& object = item.second;
        const auto icao = object.get_optional<std::string>("I");
        // Entries without "I" cannot be tied to an aircraft and are ignored.
        if (!icao) continue;
        // A removal drops every key the page held, so a later entry for the same address starts
        // from nothing.
        if (object.get<std::string>("R", "") == "true") {
            copy.erase(*icao);
            continue;
        }
        auto& keys = copy[*icao];
        for (const auto& key : object) {
            // Identity, track points and the resync mark are not values a page keeps, so comparing
            // copies looks only at values.
            if (key.first == "I" || key.first == "TRACK" || key.first == "FSYNC") continue;
            // An empty value is a cancel: the page forgets the key instead of holding an empty
            // string.
            if (key.second.data().empty()) {
                keys.erase(key.first);
            } else {
                keys[key.first] = key.second.data();
            }
        }
    }
}

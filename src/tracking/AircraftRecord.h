#pragma once

#include "tracking/TrackPoint.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class JsonTextWriter;

// One aircraft's JSON object as plain values: gathered under the table lock,
// written as JSON text after it is released, so a large reply never holds the
// main thread up.
class AircraftRecord {
public:
    void addFloat(const char* key, float value);
    void addInt(const char* key, int64_t value);
    void addBool(const char* key, bool value);
    void addText(const char* key, std::string text);
    // The empty text that cancels a key on the client.
    void addCancel(const char* key) { addText(key, std::string()); }
    // "TRACK" with these points (nothing when there are none).
    void addTrack(std::vector<TrackSlice> slices);
    // Text put at an index taken before: a key the object needs once it has any other.
    void insertText(size_t index, const char* key, std::string text);

    // While set, a key already in the object is replaced in place, as the
    // tree's put does: the selected aircraft is written twice into one object.
    void setReplacing(bool replacing) { replacing_ = replacing; }

    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    bool has(const char* key) const;
    size_t trackPoints() const;

    // The object, written as the compact writer would write it from a tree.
    void writeJson(JsonTextWriter& writer) const;

private:
    enum class Kind : uint8_t { Float, Int, Bool, Text, Track };
    struct Entry {
        const char* key;
        Kind kind;
        union {
            float real;
            int64_t integer;
            bool flag;
        };
        std::string text;
    };

    Entry& add(const char* key, Kind kind);
    Entry* findEntry(const char* key);

    std::vector<Entry> entries_;
    std::vector<TrackSlice> track_;
    bool replacing_ = false;
};

#pragma once

#include "tracking/TrackPoint.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class JsonTextWriter;

// The aircraft objects of one reply as plain values in a few flat arrays, so
// that gathering them under the table lock allocates next to nothing per
// aircraft: entries side by side, their texts in one buffer. Written as JSON
// text after the lock is released. Filled through AircraftRecord.
class AircraftRecordList {
public:
    bool empty() const { return records_.empty(); }
    size_t size() const { return records_.size(); }
    // Room for this many records, entries and text bytes in all.
    void reserve(size_t records, size_t entries, size_t textBytes);
    size_t entries() const { return entries_.size(); }
    size_t textBytes() const { return text_.size(); }

    // Record `index`, written as the compact writer would write it from a tree.
    void writeJson(size_t index, JsonTextWriter& writer) const;
    size_t trackPoints() const;

private:
    friend class AircraftRecord;

    enum class Kind : uint8_t { Float, Int, Bool, Text, Track };
    struct TextSpan {
        uint32_t offset;  // in text_
        uint32_t length;
    };
    struct Entry {
        const char* key;
        Kind kind;
        union {
            float real;
            int64_t integer;
            bool flag;
            TextSpan text;
            size_t track;  // index into tracks_
        };
    };
    struct Span {
        size_t begin;
        size_t end;
    };

    std::vector<Entry> entries_;
    std::string text_;
    std::vector<std::vector<TrackSlice>> tracks_;
    std::vector<Span> records_;
};

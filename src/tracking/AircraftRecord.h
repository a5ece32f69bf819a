#pragma once

#include "tracking/AircraftRecordList.h"
#include "tracking/TrackPoint.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// One aircraft's JSON object as plain values, appended to a list gathered
// under the table lock and written as JSON text after it is released, so a
// large reply never holds the main thread up. The object joins the list when
// the record ends, and only when it holds a key.
class AircraftRecord {
public:
    explicit AircraftRecord(AircraftRecordList& list);
    ~AircraftRecord();
    AircraftRecord(const AircraftRecord&) = delete;
    AircraftRecord& operator=(const AircraftRecord&) = delete;

    void addFloat(const char* key, float value);
    void addInt(const char* key, int64_t value);
    void addBool(const char* key, bool value);
    // The text `text` followed by `more`, joined in the list, not before.
    void addText(const char* key, std::string_view text, std::string_view more = {});
    // The empty text that cancels a key on the client.
    void addCancel(const char* key) { addText(key, std::string_view()); }
    // "TRACK" with these points (nothing when there are none).
    void addTrack(std::vector<TrackSlice> slices);
    // Text put at an index taken before: a key the object needs once it has any other.
    void insertText(size_t index, const char* key, std::string_view text);

    // While set, a key already in the object is replaced in place, as the
    // tree's put does: the selected aircraft is written twice into one object.
    void setReplacing(bool replacing) { replacing_ = replacing; }

    bool empty() const { return size() == 0; }
    size_t size() const { return list_.entries_.size() - begin_; }
    bool has(const char* key) const;

private:
    using Entry = AircraftRecordList::Entry;
    using Kind = AircraftRecordList::Kind;

    Entry& add(const char* key, Kind kind);
    Entry* findEntry(const char* key);
    void setText(Entry& entry, std::string_view text, std::string_view more = {});

    AircraftRecordList& list_;
    size_t begin_;
    bool replacing_ = false;
};

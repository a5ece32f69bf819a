/*
 * Gives room ahead of a reply, counts its track points, and writes one record as a JSON object.
 * The record's span of entries is walked in order, and each entry's kind chooses the writer call.
 */
#include "tracking/AircraftRecordList.h"

#include "core/JsonTextWriter.h"
#include "tracking/AircraftTrack.h"

#include <string_view>

void AircraftRecordList::reserve(size_t records, size_t entries, size_t textBytes) {
    records_.reserve(records);
    entries_.reserve(entries);
    text_.reserve(textBytes);
}

size_t AircraftRecordList::trackPoints() const {
    size_t points = 0;
    for (const std::vector<TrackSlice>& track : tracks_) {
        // A slice holds end minus begin points.
        for (const TrackSlice& slice : track) points += slice.end - slice.begin;
    }
    return points;
}

void AircraftRecordList::writeJson(size_t index, JsonTextWriter& writer) const {
    const Span& record = records_[index];
    writer.beginObject();
    // Entries are written in the order they were added, inserts included.
    for (size_t i = record.begin; i < record.end; ++i) {
        const Entry& entry = entries_[i];
        writer.key(entry.key);
        switch (entry.kind) {
        case Kind::Float:
            writer.value(entry.real);
            break;
        case Kind::Int:
            writer.value(entry.integer);
            break;
        case Kind::Bool:
            writer.value(entry.flag);
            break;
        case Kind::Text:
            // The text is a view into the shared buffer at the entry's offset and length.
            writer.value(std::string_view(text_).substr(entry.text.offset, entry.text.length));
            break;
        case Kind::Track:
            // The entry holds an index into the track array.
            AircraftTrack::trackJson(tracks_[entry.track], writer);
            break;
        }
    }
    writer.endObject();
}

#include "tracking/AircraftRecord.h"

#include "core/JsonTextWriter.h"
#include "tracking/AircraftTrack.h"

#include <cstring>
#include <utility>

AircraftRecord::Entry* AircraftRecord::findEntry(const char* key) {
    for (Entry& entry : entries_) {
        if (std::strcmp(entry.key, key) == 0) return &entry;
    }
    return nullptr;
}

bool AircraftRecord::has(const char* key) const {
    return const_cast<AircraftRecord*>(this)->findEntry(key) != nullptr;
}

AircraftRecord::Entry& AircraftRecord::add(const char* key, Kind kind) {
    Entry* entry = replacing_ ? findEntry(key) : nullptr;
    if (entry == nullptr) {
        entries_.emplace_back();
        entry = &entries_.back();
    }
    entry->key = key;
    entry->kind = kind;
    entry->integer = 0;
    entry->text.clear();
    return *entry;
}

void AircraftRecord::addFloat(const char* key, float value) {
    add(key, Kind::Float).real = value;
}

void AircraftRecord::addInt(const char* key, int64_t value) {
    add(key, Kind::Int).integer = value;
}

void AircraftRecord::addBool(const char* key, bool value) {
    add(key, Kind::Bool).flag = value;
}

void AircraftRecord::addText(const char* key, std::string text) {
    add(key, Kind::Text).text = std::move(text);
}

void AircraftRecord::addTrack(std::vector<TrackSlice> slices) {
    if (slices.empty()) return;
    add("TRACK", Kind::Track);
    track_ = std::move(slices);
}

size_t AircraftRecord::trackPoints() const {
    size_t points = 0;
    for (const TrackSlice& slice : track_) points += slice.end - slice.begin;
    return points;
}

void AircraftRecord::insertText(size_t index, const char* key, std::string text) {
    if (Entry* existing = findEntry(key)) {
        existing->kind = Kind::Text;
        existing->text = std::move(text);
        return;
    }
    Entry entry;
    entry.key = key;
    entry.kind = Kind::Text;
    entry.integer = 0;
    entry.text = std::move(text);
    entries_.insert(entries_.begin() + std::ptrdiff_t(index < entries_.size() ? index : entries_.size()),
                    std::move(entry));
}

void AircraftRecord::writeJson(JsonTextWriter& writer) const {
    writer.beginObject();
    for (const Entry& entry : entries_) {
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
            writer.value(entry.text);
            break;
        case Kind::Track:
            AircraftTrack::trackJson(track_, writer);
            break;
        }
    }
    writer.endObject();
}

#include "tracking/AircraftRecord.h"

#include "tracking/AircraftTrack.h"
#include "tracking/ReplyTree.h"

#include <boost/property_tree/ptree.hpp>

#include <cstring>
#include <utility>

using boost::property_tree::ptree;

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

void AircraftRecord::toTree(ptree& object) const {
    for (const Entry& entry : entries_) {
        if (entry.kind == Kind::Track) {
            AircraftTrack::trackJson(track_, object);
            continue;
        }
        std::string text;
        switch (entry.kind) {
        case Kind::Float:
            text = floatText(entry.real);
            break;
        case Kind::Int:
            text = std::to_string(entry.integer);
            break;
        case Kind::Bool:
            text = entry.flag ? "true" : "false";
            break;
        case Kind::Text:
            text = entry.text;
            break;
        case Kind::Track:
            break;
        }
        addValue(object, entry.key, std::move(text));
    }
}

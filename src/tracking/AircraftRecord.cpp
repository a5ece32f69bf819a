/*
 * Each record claims the list's entries appended from its construction to its destruction, so only
 * one record may fill a list at a time. Scalars go straight into entries. Texts are appended to
 * the list's one shared buffer and kept as offset and length. Track slices are moved into the
 * list's track array and referred to by index. Keys are kept as pointers, not copied, so they must
 * outlive the list's writing.
 */
#include "tracking/AircraftRecord.h"

#include <cstring>
#include <utility>

// The record's first entry is whatever the list appends next.
AircraftRecord::AircraftRecord(AircraftRecordList& list) : list_(list), begin_(list.entries_.size()) {}

AircraftRecord::~AircraftRecord() {
    // The span runs from the first claimed entry to the list's current end. A record that added
    // nothing leaves no span.
    if (!empty()) list_.records_.push_back({begin_, list_.entries_.size()});
}

AircraftRecord::Entry* AircraftRecord::findEntry(const char* key) {
    // Only this record's entries are searched, and keys are compared by content with strcmp, not
    // by pointer.
    for (size_t i = begin_; i < list_.entries_.size(); ++i) {
        if (std::strcmp(list_.entries_[i].key, key) == 0) return &list_.entries_[i];
    }
    return nullptr;
}

bool AircraftRecord::has(const char* key) const {
    return const_cast<AircraftRecord*>(this)->findEntry(key) != nullptr;
}

AircraftRecord::Entry& AircraftRecord::add(const char* key, Kind kind) {
    // Unless replacing, a repeated key is appended again and written twice.
    Entry* entry = replacing_ ? findEntry(key) : nullptr;
    if (entry == nullptr) {
        list_.entries_.emplace_back();
        entry = &list_.entries_.back();
    }
    entry->key = key;
    entry->kind = kind;
    // Zeroing the 64-bit member clears the whole value, so a narrower float or bool written next
    // leaves no bytes of an earlier value.
    entry->integer = 0;
    return *entry;
}

void AircraftRecord::setText(Entry& entry, std::string_view text, std::string_view more) {
    entry.kind = Kind::Text;
    // With 10 bytes already buffered, "AB" plus "CD" gives offset 10 and length 4. Replaced text
    // stays in the buffer unused.
    entry.text.offset = uint32_t(list_.text_.size());
    entry.text.length = uint32_t(text.size() + more.size());
    list_.text_.append(text.data(), text.size());
    list_.text_.append(more.data(), more.size());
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

void AircraftRecord::addText(const char* key, std::string_view text, std::string_view more) {
    setText(add(key, Kind::Text), text, more);
}

void AircraftRecord::addTrack(std::vector<TrackSlice> slices) {
    if (slices.empty()) return;
    // The index is taken before the push, so it names the slices pushed next.
    add("TRACK", Kind::Track).track = list_.tracks_.size();
    list_.tracks_.push_back(std::move(slices));
}

void AircraftRecord::insertText(size_t index, const char* key, std::string_view text) {
    // An existing key is overwritten whether or not replacing is set.
    if (Entry* existing = findEntry(key)) {
        setText(*existing, text);
        return;
    }
    Entry entry;
    entry.key = key;
    entry.integer = 0;
    setText(entry, text);
    // The index is clamped to the record's size, so a stale index past the end appends. The insert
    // shifts later entries and invalidates references to them.
    const size_t at = begin_ + (index < size() ? index : size());
    list_.entries_.insert(list_.entries_.begin() + std::ptrdiff_t(at), entry);
}

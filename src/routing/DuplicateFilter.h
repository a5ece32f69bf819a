#pragma once

#include "core/ForwardSecond.h"

#include <cstdint>
#include <string>
#include <unordered_map>

class ModesData;

// Drops the phantom twin of an aircraft: a single bit error in the lowest
// parity bit of a reply turns its overlaid address into the neighbour address
// (the lowest bit flipped). When two such neighbours report the same callsign
// or squawk, only the one heard more often passes.
class DuplicateFilter {
public:
    // A record younger than this may still be forgotten when it stays rare.
    static constexpr uint32_t kAgeWindow = 60;
    // A record not heard from for this long is forgotten whatever its count,
    // so the table holds the aircraft of the last minutes, not of the whole run.
    static constexpr uint32_t kIdleLimit = 600;

    struct SameDBRecord {
        int32_t squawk = 0;
        std::string callsign;
        uint32_t messageCount = 0;
        uint32_t firstSeen = 0;
        uint32_t lastSeen = 0;
        bool hasSquawk = false;
        bool hasCallsign = false;
    };

    // Messages a record needs to stay beyond its first minute; 0 switches the
    // filter off.
    void setThreshold(uint32_t threshold) { threshold_ = threshold; }

    // For a decoded message: false drops it.
    bool check(const ModesData& data);

    // Forgets the records that stayed rare past their first minute and those
    // idle for too long; `now` is a receive time.
    void purge(uint32_t now);

    const std::unordered_map<uint32_t, SameDBRecord>& records() const { return records_; }

private:
    uint32_t threshold_ = 0;
    std::unordered_map<uint32_t, SameDBRecord> records_;
    ForwardSecond purgeSecond_;
};

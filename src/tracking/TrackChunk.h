#pragma once

#include "tracking/TrackPoint.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A run of up to kMaxPoints track points in 18 bytes each. Epochs and times are
// kept as offsets from the chunk's first point; a point whose offsets do not
// fit starts a new chunk. A full chunk never changes again, so a reply shares
// it instead of copying its points under the table lock.
//
// What is kept is what the replies print: latitude and longitude as they are;
// the altitude in whole feet from -10000 (the ground mark) to 55535, which
// holds every altitude a point takes (those of 47000 feet and above are never
// taken); the speed exactly where the take-off speed is printed from it (a
// ground speed below 185 knots that is the square root of a whole number, as
// every decoded ground speed in that range is), else its whole knots, which is
// all that the profile prints of it.
class TrackChunk {
public:
    static constexpr size_t kMaxPoints = 64;

    TrackChunk(uint64_t baseEpoch, int32_t baseTime) : baseEpoch_(baseEpoch), baseTime_(baseTime) {}
    // A copy of the points from `begin` on.
    TrackChunk(const TrackChunk& from, size_t begin);

    // Whether the point can join this chunk: room left, and its epoch and time
    // within reach of the chunk's.
    bool fits(const TrackPoint& point) const;
    // Only a point that fits.
    void push(const TrackPoint& point);
    // Gives back the room no point will take: the chunk is closed.
    void close() { points_.shrink_to_fit(); }

    TrackPoint operator[](size_t i) const;
    uint64_t epochAt(size_t i) const {
        const auto& words = points_[i].epoch;
        return baseEpoch_ + (uint32_t(words[1]) << 16 | words[0]);
    }
    size_t size() const { return points_.size(); }
    bool full() const { return points_.size() == kMaxPoints; }

    // The packed forms, public for their tests.
    static uint16_t packSpeed(double knots);
    static double unpackSpeed(uint16_t code);
    static uint16_t packAltitude(float feet);
    static float unpackAltitude(uint16_t code);

private:
    // Nine 2-byte words, so a vector of them has no holes.
    struct Packed {
        std::array<uint16_t, 2> lat;
        std::array<uint16_t, 2> lon;
        std::array<uint16_t, 2> epoch;  // offset from the chunk's base epoch
        uint16_t timeAndGap;            // offset from the base time << 1 | gap
        uint16_t alt;
        uint16_t speed;
    };
    static_assert(sizeof(Packed) == 18, "a point packs into 18 bytes");

    uint64_t baseEpoch_;
    int32_t baseTime_;
    std::vector<Packed> points_;
};

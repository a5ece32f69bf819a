#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TrackChunk;

// One point of an aircraft's drawn track, as it is read. The track keeps its
// points packed in a TrackChunk.
struct TrackPoint {
    static constexpr float kGroundAltitude = -10000;  // marks a point on the ground

    uint8_t hasSpeed = 0;
    uint8_t gap = 0;     // reception had a gap of more than 15 s before this point
    uint64_t epoch = 0;  // table epoch at which the point was added
    int32_t time = 0;    // receive time, Unix seconds
    float lat = 0;
    float lon = 0;
    float alt = 0;     // feet
    double speed = 0;  // ground speed, knots
};

// A run of points of one chunk: [begin, end).
struct TrackSlice {
    std::shared_ptr<const TrackChunk> chunk;
    size_t begin;
    size_t end;
};

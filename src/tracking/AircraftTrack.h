#pragma once

#include "tracking/FlightProfile.h"
#include "tracking/TrackChunk.h"
#include "tracking/TrackPoint.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class JsonTextWriter;
class ModesData;

// The thinned track the map draws behind an aircraft, and its flight profile.
// A point is added only when something worth drawing changed: the course, the
// altitude, the speed, a gap in reception or movement on the ground.
class AircraftTrack {
public:
    // Enough for a long flight at the thinning thresholds; the oldest points
    // go first so a circling aircraft cannot grow without bound.
    static constexpr size_t kDefaultMaxPoints = 10000;

    explicit AircraftTrack(size_t maxPoints = kDefaultMaxPoints) : maxPoints_(maxPoints) {}

    void reset();
    void addPosition(const ModesData& data, uint64_t epoch);

    // Points per chunk of the list.
    static constexpr size_t kChunkPoints = TrackChunk::kMaxPoints;

    // The points added at or after `since` (all for 0): full chunks shared, the
    // last one copied, so the result stays valid after the lock is released.
    std::vector<TrackSlice> slicesSince(uint64_t since) const;
    // The value of "TRACK": one array [lat, lon, alt] per point, with "U" after a gap.
    static void trackJson(const std::vector<TrackSlice>& slices, JsonTextWriter& writer);

    // The flight profile of the points added at or after `since`. It depends on
    // the track and `since` alone: asked again, it gives the same answer.
    FlightProfile profile(uint64_t since) const;

    bool hasCourse() const { return (flags_ & kCurrentCourse) != 0; }
    float course() const { return course_; }
    uint64_t resetEpoch() const { return resetEpoch_; }
    size_t pointCount() const { return count_; }
    // A copy of every point, oldest first.
    std::vector<TrackPoint> points() const;

private:
    enum Flag : uint32_t {
        kReferencePoint = 0x1,
        kReferenceCourse = 0x2,
        kReferenceAltitude = 0x4,
        kPointDue = 0x10,
        kCurrentPosition = 0x20,
        kCurrentAltitude = 0x40,
        kCurrentCourse = 0x80,
        kOnGroundKnown = 0x100,
        kCourseReference = 0x200,
        kSpeedReference = 0x400,
        kCurrentSpeed = 0x800,
        kReferenceSpeed = 0x1000,
    };

    bool has(uint32_t flag) const { return (flags_ & flag) != 0; }
    bool isOnGround() const { return has(kOnGroundKnown) && onGround_; }
    // A course is worth a point when none was drawn yet or it turned by more than 3 degrees.
    bool courseTurned() const;
    void checkSpeed(uint32_t address, float lat, float lon, uint32_t time, uint64_t epoch);
    void deriveCourse(float lat, float lon);
    void addPoint(uint32_t time, uint64_t epoch);
    void append(const TrackPoint& point);
    template <typename Visit>
    void forEachPoint(Visit visit) const;

    size_t maxPoints_;
    uint32_t flags_ = 0;
    // Oldest first; a vector, since a deque takes half a kilobyte before its first point.
    std::vector<std::shared_ptr<TrackChunk>> chunks_;
    size_t frontOffset_ = 0;  // points of the first chunk already dropped
    size_t count_ = 0;

    float refCourse_ = 0;
    float refLat_ = 0;
    float refLon_ = 0;
    uint32_t refPositionTime_ = 0;
    float refAltitude_ = 0;
    uint32_t refAltitudeTime_ = 0;
    double refSpeed_ = 0;

    float lat_ = 0;
    float lon_ = 0;
    uint32_t positionTime_ = 0;
    float altitude_ = 0;
    float course_ = 0;
    double speed_ = 0;

    float courseRefLat_ = 0;
    float courseRefLon_ = 0;
    float speedRefLat_ = 0;
    float speedRefLon_ = 0;
    uint32_t speedRefTime_ = 0;

    bool onGround_ = false;
    uint32_t groundReports_ = 0;
    bool gap_ = false;
    uint64_t resetEpoch_ = 0;
    bool groundPointMark_ = false;
};

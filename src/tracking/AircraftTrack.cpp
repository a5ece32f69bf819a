/*
 * Follows one aircraft's position, course, altitude and speed as messages arrive. addPosition
 * updates this current state and marks a point as due after a gap, a turn, a climb, a speed change
 * or movement on the ground. addPoint then copies the current state into reference values and
 * appends a point to shared fixed chunks, dropping the oldest beyond maxPoints_. slicesSince hands
 * out the points from an epoch on, trackJson writes slices as arrays, and profile builds altitude
 * and speed series.
 */
#include "tracking/AircraftTrack.h"

#include "codec/ModesData.h"
#include "core/Geodesy.h"
#include "core/JsonTextWriter.h"
#include "core/Logger.h"
#include "tracking/ReplyTree.h"
#include "tracking/TimedValue.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

namespace {

constexpr uint32_t kGapSeconds = 15;
constexpr float kTurnDegrees = 3;
constexpr float kClimbFeet = 256;
// Altitudes at or above this are taken for decoding noise, never as reference.
constexpr float kCeilingFeet = 47000;
constexpr float kSpeedChangeKnots = 5;
constexpr double kImpossibleMetresPerSecond = 5000;
constexpr uint32_t kSpeedCheckSeconds = 600;
constexpr float kGroundMoveMetres = 5;
constexpr float kAirborneCourseMetres = 250;
constexpr float kLowAltitudeFeet = 250;
constexpr uint32_t kGroundReportsTrusted = 6;

// For 350 and 10, d is 340, so the result is 20.
float angleDifference(float a, float b) {
    float d = std::fabs(a - b);
    return d > 180 ? 360 - d : d;
}

}  // namespace

void AircraftTrack::reset() {
    // Everything but the point limit goes back to its initial value.
    const size_t maxPoints = maxPoints_;
    *this = AircraftTrack(maxPoints);
}

bool AircraftTrack::courseTurned() const {
    // With no reference course, any course counts as a turn. Course 10 against reference 6 differs
    // by 4, more than 3, so it is a turn.
    return !has(kReferenceCourse) || angleDifference(course_, refCourse_) > kTurnDegrees;
}

void AircraftTrack::addPosition(const ModesData& data, uint64_t epoch) {
    const int df = data.df;
    // Surveillance and air-to-air replies carry no position and are too many.
    if (df == 0 || df == 4 || df == 16 || df == 20) return;

    const uint32_t time = uint32_t(data.receiveTime);
    const bool hasPosition = data.has(FieldLat) && data.has(FieldLon);
    const float lat = float(data.lat);
    const float lon = float(data.lon);

    if (hasPosition) {
        if (has(kCurrentPosition)) {
            // A position 20 s after the last one is a gap: the next point is due and is marked as
            // following a gap.
            if (secondsSince(positionTime_, time) > kGapSeconds) {
                gap_ = true;
                flags_ |= kPointDue;
            }
        } else {
            // The very first position always makes a point due.
            flags_ |= kPointDue;
        }
        lat_ = lat;
        lon_ = lon;
        positionTime_ = time;
        flags_ |= kCurrentPosition;
        // The course and speed references start at the first position, and again after a reset.
        if (!has(kCourseReference)) {
            courseRefLat_ = lat;
            courseRefLon_ = lon;
            flags_ |= kCourseReference;
        }
        if (!has(kSpeedReference)) {
            speedRefLat_ = lat;
            speedRefLon_ = lon;
            speedRefTime_ = time;
            flags_ |= kSpeedReference;
        }
    }

    if (data.has(FieldGr)) {
        // A few early surface reports are often wrong; trust the state from the sixth on.
        if (++groundReports_ >= kGroundReportsTrusted) {
            onGround_ = data.gr;
            flags_ |= kOnGroundKnown;
        }
    } else {
        groundPointMark_ = false;
    }

    if (data.has(FieldTt) && !data.has(FieldBds50)) {
        course_ = float(data.tt);
        flags_ |= kCurrentCourse;
        if (courseTurned()) flags_ |= kPointDue;
    }

    if (data.has(FieldAltitude)) {
        altitude_ = float(data.altitude);
        flags_ |= kCurrentAltitude;
        // Reference 10000 ft and current 10300 ft differ by 300, over 256, so a point is due.
        if (!has(kReferenceAltitude) || std::fabs(refAltitude_ - altitude_) > kClimbFeet) flags_ |= kPointDue;
    }

    // The speed check runs first: if it resets the track, it clears the current position, so no
    // point is added on this message.
    if (hasPosition && has(kSpeedReference)) checkSpeed(data.address, lat, lon, time, epoch);
    if (hasPosition && has(kCourseReference)) deriveCourse(lat, lon);

    if (data.has(FieldGs)) {
        speed_ = data.gs;
        flags_ |= kCurrentSpeed;
        // Low down every speed report counts: take-off and landing runs are drawn in full.
        if (isOnGround() || (has(kCurrentAltitude) && altitude_ / 100 < 20) || !has(kReferenceSpeed) ||
            std::fabs(speed_ - refSpeed_) > kSpeedChangeKnots) {
            flags_ |= kPointDue;
        }
    }

    // Without altitude and off the ground, a point is added only while no ground point is marked.
    // The mark is set by a ground point and cleared by a message without the ground field.
    if (has(kPointDue) && has(kCurrentPosition) && (has(kCurrentAltitude) || isOnGround() || !groundPointMark_)) {
        addPoint(time, epoch);
    }
}

void AircraftTrack::checkSpeed(uint32_t address, float lat, float lon, uint32_t time, uint64_t epoch) {
    // With dt of 0, the distance itself is taken as the speed. For example, 60 km in 10 s is 6000
    // m/s, over 5000, so the track resets if the reference is under 600 s old.
    const uint32_t dt = secondsSince(speedRefTime_, time);
    const float d = float(greatCircleDistance(speedRefLat_, speedRefLon_, lat, lon));
    const double v = dt == 0 ? d : double(d) / dt;
    if (dt < kSpeedCheckSeconds && v > kImpossibleMetresPerSecond) {
        // A wrong position: drop the track; clients see the reset epoch and drop theirs.
        flags_ &= ~uint32_t(kReferencePoint | kCurrentPosition | kSpeedReference);
        gap_ = false;
        chunks_.clear();
        frontOffset_ = 0;
        count_ = 0;
        resetEpoch_ = epoch;
        if (Logger::isDebugEnabled()) Logger::log(LogLevel::Debug, hexText(address, 6) + " Track Reset");
        return;
    }
    // The reference moves to each position, so ground movement is measured between consecutive
    // positions.
    if (d > kGroundMoveMetres && isOnGround()) flags_ |= kPointDue;
    speedRefLat_ = lat;
    speedRefLon_ = lon;
    speedRefTime_ = time;
}

void AircraftTrack::deriveCourse(float lat, float lon) {
    const float d = float(greatCircleDistance(courseRefLat_, courseRefLon_, lat, lon));
    // Low down, 5 m of movement gives a course; in the air, 250 m is needed.
    const bool low = isOnGround() || (has(kCurrentAltitude) && altitude_ < kLowAltitudeFeet);
    if (d <= (low ? kGroundMoveMetres : kAirborneCourseMetres)) return;
    // The bearing back to the reference, turned round: the direction of travel.
    const double back = initialBearing(lat, lon, courseRefLat_, courseRefLon_) + 180;
    // The bearing is brought into [0, 360): 190 plus 180 is 370, which becomes 10.
    course_ = float(back - 360 * std::floor(back / 360));
    flags_ |= kCurrentCourse;
    courseRefLat_ = lat;
    courseRefLon_ = lon;
    if (courseTurned()) flags_ |= kPointDue;
}

void AircraftTrack::addPoint(uint32_t time, uint64_t epoch) {
    refLat_ = lat_;
    refLon_ = lon_;
    refPositionTime_ = positionTime_;
    flags_ |= kReferencePoint;
    // An altitude at or above the ceiling leaves the previous reference altitude, which the
    // airborne point below carries.
    if (has(kCurrentAltitude) && altitude_ < kCeilingFeet) {
        refAltitude_ = altitude_;
        refAltitudeTime_ = time;
        flags_ |= kReferenceAltitude;
    }
    if (has(kCurrentCourse)) {
        refCourse_ = course_;
        flags_ |= kReferenceCourse;
    }

    TrackPoint point;
    point.lat = lat_;
    point.lon = lon_;
    point.time = int32_t(time);
    point.epoch = epoch;
    if (has(kCurrentSpeed)) {
        point.hasSpeed = 1;
        point.speed = speed_;
        // The speed reference changes only when a point is added, so speed changes are measured
        // against the last drawn point.
        refSpeed_ = speed_;
        flags_ |= kReferenceSpeed;
    }
    if (isOnGround()) {
        point.alt = TrackPoint::kGroundAltitude;
        groundPointMark_ = true;
    } else {
        point.alt = refAltitude_;
    }
    // The gap mark goes to one point only.
    point.gap = gap_ ? 1 : 0;
    gap_ = false;

    append(point);
    flags_ &= ~uint32_t(kPointDue);
}

void AircraftTrack::append(const TrackPoint& point) {
    if (chunks_.empty() || !chunks_.back()->fits(point)) {
        // A chunk left before it is full was never shared: its spare room can go.
        if (!chunks_.empty() && !chunks_.back()->full()) chunks_.back()->close();
        chunks_.push_back(std::make_shared<TrackChunk>(point.epoch, point.time));
    }
    chunks_.back()->push(point);
    // Beyond the limit the front offset skips the oldest point. When it reaches the front chunk's
    // size, that chunk is dropped, although slices already given out still hold it.
    if (++count_ <= maxPoints_) return;
    // Over the limit: the oldest point goes.
    --count_;
    if (++frontOffset_ == chunks_.front()->size()) {
        chunks_.erase(chunks_.begin());
        frontOffset_ = 0;
    }
}

template <typename Visit>
void AircraftTrack::forEachPoint(Visit visit) const {
    for (size_t i = 0; i < chunks_.size(); ++i) {
        const TrackChunk& chunk = *chunks_[i];
        // In the front chunk, points before frontOffset_ are dropped.
        for (size_t k = i == 0 ? frontOffset_ : 0; k < chunk.size(); ++k) visit(chunk[k]);
    }
}

std::vector<TrackPoint> AircraftTrack::points() const {
    std::vector<TrackPoint> out;
    out.reserve(count_);
    forEachPoint([&](const TrackPoint& p) { out.push_back(p); });
    return out;
}

std::vector<TrackSlice> AircraftTrack::slicesSince(uint64_t since) const {
    std::vector<TrackSlice> slices;
    for (size_t i = 0; i < chunks_.size(); ++i) {
        const auto& chunk = chunks_[i];
        // Points are appended in epoch order.
        if (chunk->epochAt(chunk->size() - 1) < since) continue;
        size_t begin = i == 0 ? frontOffset_ : 0;
        // Binary search for the first point at or after `since`. For epochs 5, 7, 9 and since 8:
        // middle 1 (7) moves begin to 2, middle 2 (9) sets end to 2, so begin is 2.
        size_t end = chunk->epochAt(begin) < since ? chunk->size() : begin;
        while (begin < end) {
            const size_t middle = begin + (end - begin) / 2;
            if (chunk->epochAt(middle) < since) {
                begin = middle + 1;
            } else {
                end = middle;
            }
        }
        // The last chunk, while not full, still takes appends, so its slice gets its own copy from
        // begin.
        if (chunk->full() || i + 1 < chunks_.size()) {
            // Closed: it never changes again.
            slices.push_back({chunk, begin, chunk->size()});
        } else {
            // The chunk still being filled: its points are copied.
            slices.push_back({std::make_shared<TrackChunk>(*chunk, begin), 0, chunk->size() - begin});
        }
    }
    return slices;
}

void AircraftTrack::trackJson(const std::vector<TrackSlice>& slices, JsonTextWriter& writer) {
    writer.beginArray();
    for (const TrackSlice& slice : slices) {
        for (size_t i = slice.begin; i < slice.end; ++i) {
            // Each point is [lat, lon, alt] with five decimals, plus "U" after a gap.
            const TrackPoint p = (*slice.chunk)[i];
            writer.beginArray();
            writer.fixedValue(p.lat, 5);
            writer.fixedValue(p.lon, 5);
            writer.value(p.alt);
            if (p.gap) writer.value("U");
            writer.endArray();
        }
    }
    writer.endArray();
}

FlightProfile AircraftTrack::profile(uint64_t since) const {
    FlightProfile profile;
    // The thinning of ground points is worked out from the first point kept, the
    // points before `since` included, so the same question always gets the same
    // answer, whoever asked before; no reply leaves anything behind for the next.
    bool groundPointGiven = false;
    uint32_t lastGroundPointTime = 0;
    bool groundSeen = false;
    forEachPoint([&](const TrackPoint& p) {
        const bool asked = p.epoch >= since;
        const int64_t ms = int64_t(p.time) * 1000;
        const uint32_t time = uint32_t(p.time);
        const bool ground = p.alt < 0;
        const bool slow = p.hasSpeed == 1 && p.speed < 20;
        if (ground) {
            // A slow taxi reports every second; one point in 6 s draws it well enough.
            const bool recent = groundPointGiven && secondsSince(lastGroundPointTime, time) <= 5;
            if (!(slow && recent)) {
                groundPointGiven = true;
                lastGroundPointTime = time;
                if (asked) {
                    profile.altPoints.emplace_back(ms, 0.0f);
                    groundSeen = true;
                }
            }
        } else if (asked) {
            profile.altPoints.emplace_back(ms, p.alt);
        }
        if (!asked) return;
        if (p.hasSpeed == 1) profile.speedPoints.emplace_back(ms, int64_t(p.speed));
        // A later airborne point in the speed band overwrites an earlier take-off, so the last one
        // wins. Its speed is stored at 90%, so 150 gives 135.
        if (groundSeen && p.alt > 0 && p.speed > 115 && p.speed < 185) {
            profile.hasTakeOff = true;
            profile.takeOffTime = ms;
            profile.takeOffSpeed = p.speed * 0.9;
        }
    });
    return profile;
}

#include "tracking/TrackChunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Below this the speed is kept exactly when it is a square root of a whole
// number; the take-off speed is printed from speeds up to it.
constexpr double kExactBelowKnots = 185;
constexpr uint32_t kWholeKnotsBase = 185 * 185;  // the first code of whole knots from 185 on
constexpr uint16_t kNoSpeed = 0xFFFF;

constexpr float kLowestFeet = TrackPoint::kGroundAltitude;
constexpr float kHighestFeet = kLowestFeet + 0xFFFF;

constexpr int64_t kMaxTimeOffset = 0x7FFF;  // 15 bits, beside the gap mark

template <typename T>
std::array<uint16_t, 2> split(T value) {
    static_assert(sizeof(T) == 4, "two words");
    std::array<uint16_t, 2> words;
    std::memcpy(words.data(), &value, sizeof value);
    return words;
}

template <typename T>
T join(const std::array<uint16_t, 2>& words) {
    T value;
    std::memcpy(&value, words.data(), sizeof value);
    return value;
}

}  // namespace

TrackChunk::TrackChunk(const TrackChunk& from, size_t begin)
    : baseEpoch_(from.baseEpoch_),
      baseTime_(from.baseTime_),
      points_(from.points_.begin() + std::ptrdiff_t(begin), from.points_.end()) {}

bool TrackChunk::fits(const TrackPoint& point) const {
    if (full() || point.epoch < baseEpoch_ || point.epoch - baseEpoch_ > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    const int64_t offset = int64_t(point.time) - baseTime_;
    return offset >= 0 && offset <= kMaxTimeOffset;
}

void TrackChunk::push(const TrackPoint& point) {
    // Grown by doubling up to the chunk's size: a short track holds little room.
    if (points_.size() == points_.capacity()) points_.reserve(std::min(kMaxPoints, std::max<size_t>(2, 2 * size())));
    Packed packed;
    packed.lat = split(point.lat);
    packed.lon = split(point.lon);
    packed.epoch = split(uint32_t(point.epoch - baseEpoch_));
    packed.timeAndGap = uint16_t(uint32_t(int64_t(point.time) - baseTime_) << 1 | (point.gap ? 1 : 0));
    packed.alt = packAltitude(point.alt);
    packed.speed = point.hasSpeed ? packSpeed(point.speed) : kNoSpeed;
    points_.push_back(packed);
}

TrackPoint TrackChunk::operator[](size_t i) const {
    const Packed& packed = points_[i];
    TrackPoint point;
    point.lat = join<float>(packed.lat);
    point.lon = join<float>(packed.lon);
    point.epoch = baseEpoch_ + join<uint32_t>(packed.epoch);
    point.time = baseTime_ + int32_t(packed.timeAndGap >> 1);
    point.gap = packed.timeAndGap & 1;
    point.alt = unpackAltitude(packed.alt);
    point.hasSpeed = packed.speed != kNoSpeed ? 1 : 0;
    point.speed = point.hasSpeed ? unpackSpeed(packed.speed) : 0;
    return point;
}

uint16_t TrackChunk::packSpeed(double knots) {
    if (!(knots >= 0)) return 0;  // no decoded ground speed is negative
    if (knots < kExactBelowKnots) {
        const double square = std::round(knots * knots);
        if (std::sqrt(square) == knots) return uint16_t(square);
        // Not a decoded speed: just above its whole knots, so that it keeps
        // them and stays above 115 when it was.
        const double whole = std::floor(knots);
        return uint16_t(whole * whole + (whole >= 1 ? 1 : 0));
    }
    const double above = std::min(std::floor(knots) - kExactBelowKnots, double(kNoSpeed - 1 - kWholeKnotsBase));
    return uint16_t(kWholeKnotsBase + uint32_t(above));
}

double TrackChunk::unpackSpeed(uint16_t code) {
    if (code < kWholeKnotsBase) return std::sqrt(double(code));
    return kExactBelowKnots + double(code - kWholeKnotsBase);
}

uint16_t TrackChunk::packAltitude(float feet) {
    if (!(feet == feet)) feet = 0;
    const float kept = std::min(std::max(std::round(feet), kLowestFeet), kHighestFeet);
    return uint16_t(int32_t(kept - kLowestFeet));
}

float TrackChunk::unpackAltitude(uint16_t code) {
    return kLowestFeet + float(code);
}

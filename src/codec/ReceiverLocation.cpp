#include "codec/ReceiverLocation.h"

#include "core/Geodesy.h"
#include "core/Logger.h"

#include <cmath>

namespace {

constexpr uint32_t kSamplesForPosition = 20;
// Past this many samples the sums are scaled down to kRescaledCount samples, so
// that the sums stay precise and new positions keep some weight.
constexpr uint32_t kMaxSamples = 1000000;
constexpr uint32_t kRescaledCount = 10000;

constexpr double kRadiansPerDegree = kPi / 180.0;

}  // namespace

ReceiverLocation ReceiverLocation::fixedAt(double latitude, double longitude) {
    ReceiverLocation location;
    location.fixed_ = true;
    location.latitude_ = latitude;
    location.longitude_ = longitude;
    return location;
}

std::optional<ReceiverLocation::Position> ReceiverLocation::position() const {
    if (fixed_) {
        return Position{latitude_, longitude_};
    }
    if (count_ < kSamplesForPosition) {
        return std::nullopt;
    }
    const double count = count_;
    return Position{latitudeSum_ / count, std::atan2(sineSum_ / count, cosineSum_ / count) / kRadiansPerDegree};
}

void ReceiverLocation::addSample(double latitude, double longitude) {
    if (fixed_) {
        return;
    }
    const double radians = longitude * kRadiansPerDegree;
    latitudeSum_ += latitude;
    sineSum_ += std::sin(radians);
    cosineSum_ += std::cos(radians);
    ++count_;
    if (count_ == kSamplesForPosition) {
        Logger::log(LogLevel::Info, "The Coverage Area was determined");
        Logger::log(LogLevel::Info, "The Magnetic Declination was calculated");
    }
    if (count_ > kMaxSamples) {
        // Scale by the count actually held, so that the mean is the same after.
        const double count = count_;
        latitudeSum_ = latitudeSum_ / count * kRescaledCount;
        sineSum_ = sineSum_ / count * kRescaledCount;
        cosineSum_ = cosineSum_ / count * kRescaledCount;
        count_ = kRescaledCount;
    }
}

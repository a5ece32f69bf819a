#include "routing/ModesFilter.h"

#include "codec/CountryTable.h"
#include "codec/ModesData.h"
#include "routing/ReceiveTime.h"

#include <algorithm>

ModesFilter::ModesFilter(boost::asio::io_context& ioContext, WallClock clock, std::chrono::milliseconds sweepPeriod)
    : adsbPending_(ioContext, clock, sweepPeriod),
      modesPending_(ioContext, clock, sweepPeriod),
      tracked_(ioContext, clock, sweepPeriod) {}

void ModesFilter::setExpire(uint32_t seconds) {
    expire_ = seconds;
    tracked_.setWindow(seconds);
}

// A count is forgotten one second after its window has passed.
void ModesFilter::setAdsbValidation(uint32_t count, uint32_t seconds) {
    adsbCount_ = count;
    adsbSeconds_ = seconds;
    adsbPending_.setWindow(seconds + 1);
}

void ModesFilter::setModesValidation(uint32_t count, uint32_t seconds) {
    modesCount_ = count;
    modesSeconds_ = seconds;
    modesPending_.setWindow(seconds + 1);
}

void ModesFilter::setRejectUnassigned(bool reject) {
    rejectUnassigned_ = reject;
}

void ModesFilter::stop() {
    adsbPending_.cancel();
    modesPending_.cancel();
    tracked_.cancel();
}

bool ModesFilter::check(const ModesData& data) {
    trackedEntry_ = nullptr;
    bool accepted = false;
    switch (data.df) {
    case 0:
    case 4:
    case 5:
    case 11:  // the address field of an all-call reply is in the clear
    case 16:
    case 20:
    case 21:
    case 24:
        accepted = checkAddress(data);
        break;
    case 17:
    case 18:
    case 19:
        accepted = checkExtendedSquitter(data);
        break;
    default:
        return false;
    }
    if (accepted) {
        refreshTracked(data);
    }
    return accepted;
}

bool ModesFilter::checkExtendedSquitter(const ModesData& data) {
    if (!data.has(FieldCrcResidual) || data.crcResidual != 0) {
        return false;
    }
    return checkAddress(data);
}

bool ModesFilter::checkAddress(const ModesData& data) {
    if (isTracked(data)) {
        return true;
    }
    // The residual is there only for frames whose address is in the clear.
    if (data.has(FieldCrcResidual)) {
        return countMessage(adsbPending_, adsbCount_, adsbSeconds_, data);
    }
    if (modesCount_ != 0) {
        return countMessage(modesPending_, modesCount_, modesSeconds_, data);
    }
    return false;
}

bool ModesFilter::isTracked(const ModesData& data) {
    auto* entry = tracked_.find(data.address);
    trackedEntry_ = entry;
    return entry && secondsSince(uint32_t(entry->value.lastSeen), uint32_t(data.receiveTime)) < expire_;
}

bool ModesFilter::countMessage(ExpiringAddressMap<TimeList>& map, uint32_t count, uint32_t seconds,
                               const ModesData& data) {
    if (rejectUnassigned_ && !findCountryRange(data.address)) {
        return false;
    }
    const uint32_t t = uint32_t(data.receiveTime);
    auto* entry = map.find(data.address);
    if (!entry) {
        entry = &map.insert(data.address, {}, t);
    }
    entry->second = t;
    TimeList& times = entry->value;
    // Times beyond the window on either side go: later ones than the window
    // can only come from a clock set back, and would otherwise keep the
    // address from ever being counted again until the clock caught up.
    times.erase(std::remove_if(times.begin(), times.end(),
                               [t, seconds](uint32_t time) {
                                   const int64_t age = secondsBetween(time, t);
                                   return age > int64_t(seconds) || -age > int64_t(seconds);
                               }),
                times.end());
    // A message older than one already counted is dropped, not counted.
    if (!times.empty() && secondsBetween(t, times.back()) > 0) {
        return false;
    }
    if (times.size() + 1 < count) {
        times.push_back(t);
        return false;
    }
    adsbPending_.erase(data.address);
    modesPending_.erase(data.address);
    return true;
}

void ModesFilter::refreshTracked(const ModesData& data) {
    const uint32_t t = uint32_t(data.receiveTime);
    // An accepted frame's address was looked up by isTracked a moment ago.
    auto* entry = trackedEntry_ != nullptr ? trackedEntry_ : tracked_.find(data.address);
    trackedEntry_ = nullptr;
    if (entry != nullptr) {
        entry->second = t;
        entry->value.lastSeen = data.receiveTime;
        return;
    }
    tracked_.insert(data.address, TrackedAircraft{data.address, data.receiveTime}, t);
}

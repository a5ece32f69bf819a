#pragma once

#include "routing/ReceiveTime.h"

#include <cstdint>
#include <string>
#include <utility>

// A value older than this many seconds is no longer shown and is cancelled once.
constexpr uint32_t kFreshSeconds = 30;

// One value that the web page shows, with the table epoch of its last real
// change, the time of its last update and the epoch at which it went stale.
template <typename T>
class TimedValue {
public:
    // True when the value changed (or had none, or was stale): only then is it
    // stamped with the epoch. Same-value updates only refresh the time.
    template <typename Equal>
    bool set(T newValue, uint64_t epoch, uint32_t time, Equal equal) {
        updatedTime = time;
        if (staleLow_ == 0 && staleHigh_ == 0 && hasValue() && equal(newValue, value)) {
            return false;
        }
        value = std::move(newValue);
        putEpoch(changedLow_, changedHigh_, epoch);
        staleLow_ = 0;
        staleHigh_ = 0;
        return true;
    }

    bool set(T newValue, uint64_t epoch, uint32_t time) {
        return set(std::move(newValue), epoch, time, [](const T& a, const T& b) { return a == b; });
    }

    bool hasValue() const { return (changedLow_ | changedHigh_) != 0; }
    uint64_t changedEpoch() const { return uint64_t(changedHigh_) << 32 | changedLow_; }  // 0: no value
    uint64_t staleEpoch() const { return uint64_t(staleHigh_) << 32 | staleLow_; }        // 0: not stale

    bool isChangedSince(uint64_t clientEpoch, uint32_t now) const {
        return isChangedSinceAnyAge(clientEpoch) && (now == 0 || isFresh(now));
    }

    bool isChangedSinceAnyAge(uint64_t clientEpoch) const { return hasValue() && clientEpoch < changedEpoch(); }

    // Values stamped with time 0 (country, flag, database fields) never go stale.
    void markStale(uint64_t tableEpoch, uint32_t now) {
        if (hasValue() && now != 0 && updatedTime != 0 && !isFresh(now) && staleEpoch() == 0) {
            putEpoch(staleLow_, staleHigh_, tableEpoch);
        }
    }

    // Stamped like a change: a client that sends back the epoch of the reply
    // that carried the cancellation has it already.
    bool isStaleSince(uint64_t clientEpoch) const {
        const uint64_t stale = staleEpoch();
        return stale != 0 && stale > clientEpoch;
    }

    // Updated at most kFreshSeconds before now.
    bool isFresh(uint32_t now) const { return secondsSince(updatedTime, now) <= kFreshSeconds; }

    void clear() {
        value = T();
        updatedTime = 0;
        changedLow_ = 0;
        staleLow_ = 0;
        changedHigh_ = 0;
        staleHigh_ = 0;
    }

    T value = T();
    uint32_t updatedTime = 0;  // Unix seconds; 0 for values that never go stale

private:
    // Epochs are 48 bits, in two parts each so that the record packs without
    // holes: a 4-byte value with its stamps takes 20 bytes, not 32. At 200,000
    // messages a second the epoch needs 44 years to pass 48 bits.
    static void putEpoch(uint32_t& low, uint16_t& high, uint64_t epoch) {
        low = uint32_t(epoch);
        high = uint16_t(epoch >> 32);
    }

    uint32_t changedLow_ = 0;
    uint32_t staleLow_ = 0;
    uint16_t changedHigh_ = 0;
    uint16_t staleHigh_ = 0;
};

using TimedText = TimedValue<std::string>;

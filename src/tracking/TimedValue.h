#pragma once

#include "routing/ReceiveTime.h"

#include <cstdint>
#include <string>
#include <utility>

// A value older than this many seconds is no longer shown and is cancelled once.
constexpr uint32_t kFreshSeconds = 30;

// One value that the web page shows, with the table epoch of its last real
// change, the time of its last update and the epoch at which it went stale.
// Epochs are 64-bit: they grow with every message and never wrap.
template <typename T>
class TimedValue {
public:
    // True when the value changed (or had none, or was stale): only then is it
    // stamped with the epoch. Same-value updates only refresh the time.
    template <typename Equal>
    bool set(T newValue, uint64_t epoch, uint32_t time, Equal equal) {
        updatedTime = time;
        if (staleEpoch == 0 && changedEpoch != 0 && equal(newValue, value)) {
            return false;
        }
        value = std::move(newValue);
        changedEpoch = epoch;
        staleEpoch = 0;
        return true;
    }

    bool set(T newValue, uint64_t epoch, uint32_t time) {
        return set(std::move(newValue), epoch, time, [](const T& a, const T& b) { return a == b; });
    }

    bool hasValue() const { return changedEpoch != 0; }

    bool isChangedSince(uint64_t clientEpoch, uint32_t now) const {
        return isChangedSinceAnyAge(clientEpoch) && (now == 0 || isFresh(now));
    }

    bool isChangedSinceAnyAge(uint64_t clientEpoch) const { return changedEpoch != 0 && clientEpoch < changedEpoch; }

    // Values stamped with time 0 (country, flag, database fields) never go stale.
    void markStale(uint64_t tableEpoch, uint32_t now) {
        if (changedEpoch != 0 && now != 0 && updatedTime != 0 && !isFresh(now) && staleEpoch == 0) {
            staleEpoch = tableEpoch;
        }
    }

    // Stamped like a change: a client that sends back the epoch of the reply
    // that carried the cancellation has it already.
    bool isStaleSince(uint64_t clientEpoch) const { return staleEpoch != 0 && staleEpoch > clientEpoch; }

    // Updated at most kFreshSeconds before now.
    bool isFresh(uint32_t now) const { return secondsSince(updatedTime, now) <= kFreshSeconds; }

    void clear() {
        value = T();
        changedEpoch = 0;
        updatedTime = 0;
        staleEpoch = 0;
    }

    T value = T();
    uint64_t changedEpoch = 0;  // 0: no value
    uint32_t updatedTime = 0;   // Unix seconds; 0 for values that never go stale
    uint64_t staleEpoch = 0;    // 0: not stale
};

using TimedText = TimedValue<std::string>;

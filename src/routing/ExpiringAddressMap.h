#pragma once

#include "core/FlatAddressMap.h"
#include "core/OwnedTimer.h"
#include "core/WallClock.h"
#include "routing/ReceiveTime.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <utility>

// Entries keyed by the 24-bit aircraft address that disappear once nothing has
// touched them for `window` seconds. A timer on the event loop sweeps them out.
template <typename Value>
class ExpiringAddressMap {
public:
    static constexpr uint32_t kDefaultWindow = 60;

    struct Entry {
        Value value{};
        uint32_t second = 0;  // receive time of the message that last touched the entry
    };

    // Arms the sweep timer at once.
    ExpiringAddressMap(boost::asio::io_context& ioContext, WallClock clock, std::chrono::milliseconds period)
        : timer_(ioContext), clock_(std::move(clock)), period_(period) {
        startTimer();
    }

    ~ExpiringAddressMap() { cancel(); }

    ExpiringAddressMap(const ExpiringAddressMap&) = delete;
    ExpiringAddressMap& operator=(const ExpiringAddressMap&) = delete;

    // Valid until the next insertion or removal.
    Entry* find(uint32_t address) { return entries_.find(address); }
    const Entry* find(uint32_t address) const { return entries_.find(address); }

    Entry& insert(uint32_t address, Value value, uint32_t second) {
        Entry& entry = *entries_.tryEmplace(address, Entry{}).first;
        entry.value = std::move(value);
        entry.second = second;
        return entry;
    }

    void erase(uint32_t address) { entries_.erase(address); }
    void prefetch(uint32_t address) const { entries_.prefetch(address); }

    size_t size() const { return entries_.size(); }
    uint32_t window() const { return window_; }
    void setWindow(uint32_t seconds) { window_ = seconds; }

    // Ends the sweeps for good.
    void cancel() {
        stopped_ = true;
        timer_.cancel();
    }

private:
    // One sweep per period; a failed wait sweeps as well, so that the map never
    // grows without bound.
    void startTimer() {
        if (stopped_) {
            return;
        }
        timer_.wait(period_, [this](const boost::system::error_code&) {
            sweep();
            startTimer();
        });
    }

    // The clock is read at every sweep rather than counted forward from start,
    // so a receiver whose clock is set after boot neither keeps stale entries
    // nor loses fresh ones for hours. Entries stamped far ahead of the clock
    // (it was set back) go as well: nothing on the new time line refreshes them.
    void sweep() {
        const uint32_t now = unixSeconds(clock_());
        const int64_t window = window_;
        entries_.eraseIf([now, window](uint32_t, const Entry& entry) {
            const int64_t age = secondsBetween(entry.second, now);
            return age >= window || -age >= window;
        });
    }

    OwnedTimer timer_;
    FlatAddressMap<Entry> entries_;
    WallClock clock_;
    uint32_t window_ = kDefaultWindow;
    std::chrono::milliseconds period_;
    bool stopped_ = false;
};

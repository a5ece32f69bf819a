#pragma once

#include "routing/ExpiringAddressMap.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <vector>

class ModesData;

// Keeps phantom addresses out: most replies carry their address overlaid on
// the parity, so one bit error makes a plausible but false aircraft. An
// address passes once it has been confirmed, by frames that carry it in the
// clear or, when so set, by enough replies within a time window, and it stays
// confirmed while frames keep arriving.
class ModesFilter {
public:
    static constexpr std::chrono::milliseconds kSweepPeriod{2000};

    // Receive times of the counted messages of one address, oldest first.
    using TimeList = std::vector<uint32_t>;

    struct TrackedAircraft {
        uint32_t address;
        int32_t lastSeen;  // receive time of its last accepted frame
    };

    // The three maps arm their sweep timers at once. `clock` is read at every
    // sweep; the settings hold their defaults until the setters run.
    explicit ModesFilter(boost::asio::io_context& ioContext, WallClock clock = std::chrono::system_clock::now,
                         std::chrono::milliseconds sweepPeriod = kSweepPeriod);

    ModesFilter(const ModesFilter&) = delete;
    ModesFilter& operator=(const ModesFilter&) = delete;

    // How long a confirmed address stays trusted after its last accepted frame.
    void setExpire(uint32_t seconds);
    // `count` frames with the address in the clear (DF 11, 17, 18, 19) within
    // `seconds` confirm it.
    void setAdsbValidation(uint32_t count, uint32_t seconds);
    // `count` overlaid-address replies within `seconds` confirm it; 0: never.
    void setModesValidation(uint32_t count, uint32_t seconds);
    // Refuse to confirm addresses outside every country block.
    void setRejectUnassigned(bool reject);

    // For a frame that passed the length and parity checks, before decoding:
    // false drops it. Reads the DF, the address, the CRC residual and the
    // receive time.
    bool check(const ModesData& data);

    // A hint ahead of check: the cache fetches the address's entry.
    void prefetch(uint32_t address) const { tracked_.prefetch(address); }

    // Cancels the three sweep timers; no sweep runs after.
    void stop();

    const ExpiringAddressMap<TimeList>& adsbPending() const { return adsbPending_; }
    const ExpiringAddressMap<TimeList>& modesPending() const { return modesPending_; }
    const ExpiringAddressMap<TrackedAircraft>& tracked() const { return tracked_; }

private:
    bool checkExtendedSquitter(const ModesData& data);
    bool checkAddress(const ModesData& data);
    bool isTracked(const ModesData& data);
    bool countMessage(ExpiringAddressMap<TimeList>& map, uint32_t count, uint32_t seconds, const ModesData& data);
    void refreshTracked(const ModesData& data);

    ExpiringAddressMap<TimeList> adsbPending_;
    ExpiringAddressMap<TimeList> modesPending_;
    ExpiringAddressMap<TrackedAircraft> tracked_;
    // What isTracked found for the frame being checked, so that accepting it
    // looks its address up once; valid only within one check.
    ExpiringAddressMap<TrackedAircraft>::Entry* trackedEntry_ = nullptr;
    bool rejectUnassigned_ = true;
    uint32_t expire_ = 20;
    uint32_t adsbCount_ = 6;
    uint32_t adsbSeconds_ = 60;
    uint32_t modesCount_ = 0;
    uint32_t modesSeconds_ = 5;
};

#pragma once

#include "core/FlatAddressMap.h"
#include "core/ForwardSecond.h"
#include "core/Mutex.h"
#include "core/WallClock.h"
#include "routing/AircraftTableStep.h"
#include "routing/GlobesAircraft.h"

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class ModesData;

// The Zovar-E table: one record per aircraft heard in the last minute, fed on
// the main thread by the message hub and written out as text by the table's
// server on its own thread.
class GlobesTable final : public AircraftTableStep {
public:
    explicit GlobesTable(WallClock clock = std::chrono::system_clock::now);
    ~GlobesTable();

    GlobesTable(const GlobesTable&) = delete;
    GlobesTable& operator=(const GlobesTable&) = delete;

    // Merges one decoded message (that passed the duplicate filter) into its
    // aircraft's record, made when missing, after expiring old records.
    void update(const boost::shared_ptr<ModesData>& data) override;
    void prefetch(uint32_t address) override;

    // The whole table, one line per aircraft in ascending address order, each
    // ending with the station id; empty without aircraft.
    std::string dump(const std::string& stationId);

    size_t size();

private:
    void expire(uint32_t second) REQUIRES(mutex_);

    Mutex mutex_;
    // By address; sorted only when the table is written. The records are
    // large and their slots small, so a lookup touches one slot and its record.
    FlatAddressMap<std::unique_ptr<GlobesAircraft>> records_ GUARDED_BY(mutex_);
    ForwardSecond expirySecond_ GUARDED_BY(mutex_);
    WallClock clock_;
};

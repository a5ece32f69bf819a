/*
 * Passes the recording worker's writes and queries on to the aircraft table under the handle's own
 * mutex. Once close has cleared the table pointer, every call does nothing and reports the
 * aircraft as gone.
 */
#include "tracking/AircraftWriteBack.h"

#include "tracking/AircraftTable.h"

#include <utility>

void AircraftWriteBack::setDbRecord(uint32_t address, AircraftDbRecord record) {
    MutexLock lock(mutex_);
    if (table_) table_->setDbRecord(address, std::move(record));
}

void AircraftWriteBack::setRoute(uint32_t address, std::string route) {
    MutexLock lock(mutex_);
    if (table_) table_->setRoute(address, std::move(route));
}

NewFlightRow AircraftWriteBack::setFlightOpen(uint32_t address, uint32_t firstHeard, int64_t flightId) {
    MutexLock lock(mutex_);
    return table_ ? table_->setFlightOpen(address, firstHeard, flightId) : NewFlightRow::AircraftGone;
}

std::optional<uint32_t> AircraftWriteBack::flightStart(uint32_t address) {
    MutexLock lock(mutex_);
    return table_ ? table_->flightStart(address) : std::nullopt;
}

// This takes the same mutex as the forwarding calls, so a call already inside the table finishes
// before the pointer is cleared.
void AircraftWriteBack::close() {
    MutexLock lock(mutex_);
    table_ = nullptr;
}

#include "tracking/AircraftTable.h"

#include "codec/Message.h"
#include "codec/ModesData.h"
#include "tracking/AirInfoQueue.h"
#include "tracking/AircraftRecord.h"
#include "tracking/AircraftWriteBack.h"
#include "tracking/StatsAircraft.h"
#include "tracking/TimedValue.h"

#include <algorithm>
#include <future>
#include <list>
#include <vector>

namespace {

constexpr uint32_t kRemoveGraceSeconds = 300;
constexpr uint32_t kRecentSeconds = 19;
// About what an aircraft in full takes, so a reply's lists grow rarely.
constexpr size_t kEntriesPerRecord = 32;
constexpr size_t kTextBytesPerRecord = 96;
// A table of fewer aircraft than this per thread is read by the caller alone.
constexpr size_t kAircraftPerThread = 2000;
constexpr size_t kMostGatheringThreads = 4;
}  // namespace

AircraftTable::AircraftTable(AircraftTableSettings settings, AirInfoQueue* recording, WallClock clock)
    : clock_(std::move(clock)), writeBack_(std::make_shared<AircraftWriteBack>(*this)) {
    epoch_ = settings.firstEpoch;
    context_.settings = std::move(settings);
    context_.recording = recording;
}

AircraftTable::~AircraftTable() {
    flush();
    writeBack_->close();
}

void AircraftTable::handleMessage(const Message& message, const ModesData& data) {
    MutexLock lock(mutex_);
    ++epoch_;
    expire(uint32_t(data.receiveTime));
    if (Located* found = locate(data.address)) {
        found->aircraft->update(message, data, epoch_);
        recount(*found->entry);
        return;
    }
    Entry& entry = aircraft_[data.address];
    entry.aircraft = std::make_unique<StatsAircraft>(message, data, epoch_, context_);
    index_.tryEmplace(data.address, Located{&entry, entry.aircraft.get()});
    recount(entry);
    if (context_.recording) context_.recording->queueAircraftLookup(data.address, uint32_t(data.receiveTime));
}

void AircraftTable::prefetch(uint32_t address) {
    MutexLock lock(mutex_);
    if (Located* found = locate(address)) found->aircraft->prefetch();
}

void AircraftTable::recount(Entry& entry) {
    using Class = RecentAircraftCounts::Class;
    const StatsAircraft& aircraft = *entry.aircraft;
    Class kind = Class::ModeS;
    if (aircraft.isFlightClosed()) {
        kind = Class::None;
    } else if (aircraft.isMlat()) {
        kind = Class::Mlat;
    } else if (aircraft.isAdsb()) {
        kind = Class::Adsb;
    }
    recent_.move(entry.recent, aircraft.lastMessageTime(), kind);
}

void AircraftTable::expire(uint32_t now) {
    // The receive time of the messages and the clock of the readers may
    // differ by a second.
    if (!expirySecond_.advance(now)) return;
    ++epoch_;
    const uint32_t removeAfter = context_.settings.flightExpireTime + kRemoveGraceSeconds;
    for (auto it = aircraft_.begin(); it != aircraft_.end();) {
        StatsAircraft& aircraft = *it->second.aircraft;
        // The expiry first, so a flight still open after a long silence is closed, not lost.
        aircraft.expire(now, epoch_);
        if (secondsSince(aircraft.lastMessageTime(), now) > removeAfter) {
            recent_.remove(it->second.recent);
            index_.erase(it->first);
            it = aircraft_.erase(it);
        } else {
            recount(it->second);
            ++it;
        }
    }
}

StatsAircraft* AircraftTable::find(uint32_t address) {
    expire(clockNow());
    Located* found = locate(address);
    if (found == nullptr) return nullptr;
    ++epoch_;
    return found->aircraft;
}

void AircraftTable::flush() {
    MutexLock lock(mutex_);
    std::list<FlightRecord> flights;
    if (context_.recording) {
        // A flight still waiting for its row is closed too: the row comes
        // before its close in the worker's queue.
        const bool rowsComing = context_.recording->recordsFlights();
        for (const auto& entry : aircraft_) {
            StatsAircraft& aircraft = *entry.second.aircraft;
            FlightStatistics& flight = aircraft.flightStatistics();
            if (flight.flightOpen || (rowsComing && !aircraft.isFlightClosed())) {
                flights.push_back(flight.closeRecord(aircraft.address(), aircraft.firstSeen()));
            }
        }
    }
    aircraft_.clear();
    index_.clear();
    recent_.clear();
    if (!flights.empty()) context_.recording->queueLastFlights(flights);
}

void AircraftTable::setDbRecord(uint32_t address, AircraftDbRecord record) {
    MutexLock lock(mutex_);
    StatsAircraft* aircraft = find(address);
    if (aircraft && !record.empty()) aircraft->setDbRecord(record, epoch_);
}

void AircraftTable::setRoute(uint32_t address, std::string route) {
    MutexLock lock(mutex_);
    if (StatsAircraft* aircraft = find(address)) aircraft->setRoute(std::move(route), epoch_);
}

NewFlightRow AircraftTable::setFlightOpen(uint32_t address, uint32_t firstHeard, int64_t flightId) {
    MutexLock lock(mutex_);
    Located* found = locate(address);
    if (found == nullptr) return NewFlightRow::AircraftGone;
    const uint32_t now = clockNow();
    if (secondsSince(found->aircraft->lastMessageTime(), now) > context_.settings.flightExpireTime) {
        // Nothing has run the expiry since (no message, no reader).
        expire(now);
        found = locate(address);
        if (found == nullptr) return NewFlightRow::AircraftGone;
    }
    StatsAircraft& aircraft = *found->aircraft;
    if (aircraft.isFlightClosed() || aircraft.flightStatistics().flightOpen || aircraft.firstSeen() != firstHeard) {
        return NewFlightRow::FlightEnded;
    }
    aircraft.setFlightOpen(flightId);
    return NewFlightRow::Taken;
}

std::optional<uint32_t> AircraftTable::flightStart(uint32_t address) {
    MutexLock lock(mutex_);
    Located* found = locate(address);
    if (found == nullptr || found->aircraft->isFlightClosed()) return std::nullopt;
    return found->aircraft->firstSeen();
}

AircraftTable::FlightsSnapshot AircraftTable::snapshot(bool withTrack, uint64_t clientEpoch, uint32_t requestedAddress,
                                                       uint64_t trackSince) {
    FlightsSnapshot result;
    MutexLock lock(mutex_);
    // A client epoch ahead of ours comes from before a restart: send everything.
    if (epoch_ < clientEpoch) clientEpoch = 0;
    const uint32_t now = clockNow();
    expire(now);
    result.epoch = epoch_;
    const uint64_t tableEpoch = epoch_;
    std::vector<StatsAircraft*> aircraft;
    aircraft.reserve(aircraft_.size());
    for (const auto& entry : aircraft_) aircraft.push_back(entry.second.aircraft.get());

    // A large table is read by a few threads at once, each its own run of
    // aircraft into its own list, while this one holds the lock for them all:
    // the reading waits on memory at every aircraft, and the relay waits on
    // the lock. As much room as the last reply took, and a little more, so
    // the lists seldom grow (each growth moves them whole).
    const size_t count = aircraft.size();
    const size_t parts = std::max<size_t>(1, std::min(kMostGatheringThreads, count / kAircraftPerThread));
    const size_t entries = std::max(count * kEntriesPerRecord, lastEntries_ + lastEntries_ / 8) / parts;
    const size_t textBytes = std::max(count * kTextBytesPerRecord, lastTextBytes_ + lastTextBytes_ / 8) / parts;
    result.parts.resize(parts);
    auto gather = [&, count, parts](size_t part) {
        AircraftRecordList& list = result.parts[part];
        list.reserve(count / parts + 1, entries, textBytes);
        for (size_t i = count * part / parts; i < count * (part + 1) / parts; ++i) {
            StatsAircraft& one = *aircraft[i];
            // Joins the list at the end of the turn when it holds anything.
            AircraftRecord record(list);
            if (requestedAddress != 0 && requestedAddress == one.address()) {
                one.toJson(record, true, clientEpoch, tableEpoch, now, trackSince);
                record.setReplacing(true);
            }
            one.toJson(record, withTrack, clientEpoch, tableEpoch, now, 0);
        }
    };
    std::vector<std::future<void>> others;
    for (size_t part = 1; part < parts; ++part) others.push_back(std::async(std::launch::async, gather, part));
    gather(0);
    for (std::future<void>& other : others) other.get();

    lastEntries_ = 0;
    lastTextBytes_ = 0;
    for (const AircraftRecordList& list : result.parts) {
        lastEntries_ += list.entries();
        lastTextBytes_ += list.textBytes();
    }
    return result;
}

std::optional<AircraftTable::ProfileSnapshot> AircraftTable::profile(uint32_t address, uint64_t trackSince) {
    MutexLock lock(mutex_);
    expire(clockNow());
    Located* found = locate(address);
    if (found == nullptr) return std::nullopt;
    return ProfileSnapshot{epoch_, found->aircraft->track().profile(trackSince)};
}

void AircraftTable::countRecentAircraft(int& modeS, int& adsb, int& mlat) {
    MutexLock lock(mutex_);
    const uint32_t now = clockNow();
    expire(now);
    const RecentAircraftCounts::Counts counts = recent_.within(now, kRecentSeconds);
    modeS = counts.modeS;
    adsb = counts.adsb;
    mlat = counts.mlat;
}

void AircraftTable::forEachAircraft(const std::function<void(const StatsAircraft&)>& visit) {
    MutexLock lock(mutex_);
    for (const auto& entry : aircraft_) visit(*entry.second.aircraft);
}

size_t AircraftTable::size() {
    MutexLock lock(mutex_);
    return aircraft_.size();
}

bool AircraftTable::hasOpenFlight(uint32_t address) {
    MutexLock lock(mutex_);
    StatsAircraft* aircraft = find(address);
    return aircraft && aircraft->flightStatistics().flightOpen;
}

uint64_t AircraftTable::epoch() {
    MutexLock lock(mutex_);
    return epoch_;
}

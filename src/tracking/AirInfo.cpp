#include "tracking/AirInfo.h"

#include "core/Logger.h"
#include "tracking/AircraftTable.h"
#include "tracking/AircraftWriteBack.h"
#include "tracking/BaseStationDb.h"
#include "tracking/SqliteStatement.h"

#include <algorithm>
#include <ctime>
#include <iterator>

namespace {

const char* const kFindRoute = "SELECT route FROM FlightRoute WHERE flight = ? ORDER BY updatetime DESC LIMIT 1;";

// The worker's failures are few kinds of line, repeated per job.
constexpr size_t kRepeatLines = 16;
// At most this many flight ids are written in one line.
constexpr size_t kIdsPerLine = 100;

std::string flightIds(const std::vector<int64_t>& ids) {
    std::string text;
    for (size_t i = 0; i < ids.size() && i < kIdsPerLine; ++i) text += " " + std::to_string(ids[i]);
    if (ids.size() > kIdsPerLine) text += " and " + std::to_string(ids.size() - kIdsPerLine) + " more";
    return text.empty() ? std::string(" none") : text;
}

std::vector<int64_t> flightIds(const std::list<FlightRecord>& flights) {
    std::vector<int64_t> ids;
    for (const FlightRecord& flight : flights) ids.push_back(flight.flightId);
    return ids;
}

std::string hexAddress(uint32_t address) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text(6, '0');
    for (int i = 5; i >= 0; --i, address >>= 4) text[size_t(i)] = digits[address & 0xF];
    return text;
}

std::string describe(const AirInfoCommand& command) {
    switch (command.kind) {
    case AirInfoCommand::Kind::AircraftLookup:
        return "aircraft lookup " + hexAddress(command.address);
    case AirInfoCommand::Kind::RouteLookup:
        return "route lookup " + command.callsign;
    case AirInfoCommand::Kind::CloseFlights:
        return "close of flights" + flightIds(flightIds(command.flights));
    }
    return "job";
}

}  // namespace

AirInfo::AirInfo(BaseStationDb* db, std::string flightRouteDbFile, AirInfoSettings settings)
    : db_(db),
      flightRouteDbFile_(std::move(flightRouteDbFile)),
      settings_(settings),
      log_(kRepeatLines, settings.repeatPeriod) {}

AirInfo::~AirInfo() {
    stop();
    close();
}

void AirInfo::start() {
    stop_ = false;
    worker_ = std::thread([this] { run(); });
}

void AirInfo::stop() {
    {
        // Under the mutex, so that a worker about to wait sees it.
        MutexLock lock(queueMutex_);
        if (!stop_) stopAt_ = Clock::now();
        stop_ = true;
    }
    queueCondition_.notify_all();
    if (worker_.joinable()) worker_.join();
}

size_t AirInfo::queueSize() {
    MutexLock lock(queueMutex_);
    return queue_.size();
}

bool AirInfo::idle() {
    MutexLock lock(queueMutex_);
    return queue_.empty() && !jobInHand_;
}

void AirInfo::queueAircraftLookup(uint32_t address) {
    push(std::make_shared<AirInfoCommand>(AirInfoCommand::aircraftLookup(address)));
}

void AirInfo::queueCloseFlights(const std::list<FlightRecord>& flights) {
    if (flights.empty()) return;
    push(std::make_shared<AirInfoCommand>(AirInfoCommand::closeFlights(flights)));
}

void AirInfo::push(std::shared_ptr<AirInfoCommand> command) {
    std::string dropped;
    {
        MutexLock lock(queueMutex_);
        switch (command->kind) {
        case AirInfoCommand::Kind::RouteLookup:
        case AirInfoCommand::Kind::AircraftLookup: {
            const bool route = command->kind == AirInfoCommand::Kind::RouteLookup;
            if (route && command->callsign.empty()) return;  // no route to look for
            // Without a route file a route lookup finds nothing: it takes no room from the lookups that do.
            if (route && flightRouteDbFile_.empty()) return;
            auto& waiting = route ? queuedRoutes_ : queuedAircraft_;
            auto found = waiting.find(command->address);
            if (found != waiting.end()) {
                // Still waiting: the newest callsign is the one to look up.
                if (route) found->second->callsign = command->callsign;
                return;
            }
            if (queuedLookups_ >= settings_.maxQueuedLookups) {
                dropped = noteDropped(*command);
                break;
            }
            waiting.emplace(command->address, command);
            ++queuedLookups_;
            queue_.push_back(std::move(command));
            break;
        }
        case AirInfoCommand::Kind::CloseFlights: {
            if (command->flights.empty()) return;
            const size_t room = settings_.maxQueuedFlights - std::min(queuedFlights_, settings_.maxQueuedFlights);
            if (command->flights.size() > room) {
                // What fits is kept; the rest is dropped, and named.
                auto overflow = command->flights.begin();
                std::advance(overflow, room);
                AirInfoCommand rest(AirInfoCommand::Kind::CloseFlights);
                rest.flights.splice(rest.flights.end(), command->flights, overflow, command->flights.end());
                dropped = noteDropped(rest);
                if (command->flights.empty()) break;
            }
            queuedFlights_ += command->flights.size();
            queue_.push_back(std::move(command));
            break;
        }
        }
    }
    if (!dropped.empty()) Logger::log(LogLevel::Warning, dropped);
    queueCondition_.notify_one();
}

std::string AirInfo::noteDropped(const AirInfoCommand& command) {
    switch (command.kind) {
    case AirInfoCommand::Kind::AircraftLookup:
        ++overflow_.aircraftLookups;
        break;
    case AirInfoCommand::Kind::RouteLookup:
        ++overflow_.routeLookups;
        break;
    case AirInfoCommand::Kind::CloseFlights:
        ++overflow_.closes;
        for (const FlightRecord& flight : command.flights) overflow_.flightIds.push_back(flight.flightId);
        break;
    }
    if (overflow_.active) return "";
    overflow_.active = true;
    return "AirInfo: queue full (" + std::to_string(queuedLookups_) + " lookups, " + std::to_string(queuedFlights_) +
           " flights to close waiting): " + describe(command) +
           " dropped, and every new job that does not fit until there is room";
}

std::string AirInfo::overflowSummary() {
    if (!overflow_.active) return "";
    std::string text = "AirInfo: dropped while the queue was full: " + std::to_string(overflow_.aircraftLookups) +
                       " aircraft lookups, " + std::to_string(overflow_.routeLookups) + " route lookups, " +
                       std::to_string(overflow_.closes) +
                       " closes; flights left open:" + flightIds(overflow_.flightIds);
    overflow_ = Overflow();
    return text;
}

void AirInfo::forget(const AirInfoCommand& command) {
    switch (command.kind) {
    case AirInfoCommand::Kind::AircraftLookup:
        queuedAircraft_.erase(command.address);
        --queuedLookups_;
        break;
    case AirInfoCommand::Kind::RouteLookup:
        queuedRoutes_.erase(command.address);
        --queuedLookups_;
        break;
    case AirInfoCommand::Kind::CloseFlights:
        queuedFlights_ -= command.flights.size();
        break;
    }
}

void AirInfo::tellRepeats() {
    const auto now = LogRepeatFilter::Clock::now();
    log_.flushDue(now);
    if (db_) db_->tellRepeats(now);
}

void AirInfo::run() {
    openRoutesDb();
    std::optional<Job> job;
    for (;;) {
        tellRepeats();
        std::string summary;
        bool drainOver = false;
        {
            MutexLock lock(queueMutex_);
            const auto now = Clock::now();
            if (stop_ && !job && queue_.empty()) break;
            drainOver = stop_ && now >= stopAt_ + settings_.drainLimit;
            if (drainOver) {
                // Told below, outside the lock.
            } else if (job) {
                if (now < job->nextTry) {
                    // A stop ends the wait: the drain limit may come first.
                    auto until = job->nextTry;
                    if (stop_) until = std::min(until, stopAt_ + settings_.drainLimit);
                    queueCondition_.wait_until(lock, until);
                    continue;
                }
            } else {
                if (queue_.empty()) {
                    queueCondition_.wait_for(lock, settings_.idleWait);
                    continue;
                }
                job.emplace();
                job->command = std::move(queue_.front());
                queue_.pop_front();
                forget(*job->command);
                jobInHand_ = true;
                // Room again (half the bounds, so that a full queue does not
                // start a new episode at every job): tell what was dropped.
                if (overflow_.active && queuedLookups_ <= settings_.maxQueuedLookups / 2 &&
                    queuedFlights_ <= settings_.maxQueuedFlights / 2) {
                    summary = overflowSummary();
                }
            }
        }
        if (drainOver) {
            logLeftUndone(job);
            break;
        }
        if (!summary.empty()) Logger::log(LogLevel::Warning, summary);

        if (carryOut(*job)) {
            if (job->failures > 0) {
                log_.log(LogLevel::Notice, "AirInfo: " + describe(*job->command) + " done after " +
                                               std::to_string(job->failures + 1) + " tries");
            }
            job.reset();
            MutexLock lock(queueMutex_);
            jobInHand_ = false;
            continue;
        }
        // Another program holds the database: the job waits in hand, and so
        // do the jobs behind it, which would meet the same lock.
        ++job->failures;
        const unsigned doublings = std::min(job->failures - 1, 16u);
        const auto wait = std::min(settings_.retryWait * (int64_t(1) << doublings), settings_.retryWaitMax);
        job->nextTry = Clock::now() + wait;
        if (job->failures == 1) {
            log_.log(LogLevel::Warning,
                     "AirInfo: database locked; " + describe(*job->command) + " is kept and tried again");
        }
    }
    std::string summary;
    {
        MutexLock lock(queueMutex_);
        summary = overflowSummary();
        jobInHand_ = false;
    }
    if (!summary.empty()) Logger::log(LogLevel::Warning, summary);
    log_.flush();
    close();
}

bool AirInfo::carryOut(Job& job) {
    const AirInfoCommand& command = *job.command;
    switch (command.kind) {
    case AirInfoCommand::Kind::CloseFlights:
        return closeFlights(command.flights);
    case AirInfoCommand::Kind::RouteLookup:
        lookupRoute(command.address, command);
        return true;
    case AirInfoCommand::Kind::AircraftLookup:
        return lookupAircraft(job);
    }
    return true;
}

void AirInfo::logLeftUndone(const std::optional<Job>& job) {
    MutexLock lock(queueMutex_);
    std::vector<int64_t> openFlights;
    size_t left = queue_.size();
    if (job) {
        ++left;
        for (const FlightRecord& flight : job->command->flights) openFlights.push_back(flight.flightId);
    }
    for (const auto& command : queue_) {
        for (const FlightRecord& flight : command->flights) openFlights.push_back(flight.flightId);
    }
    logError("AirInfo: " + std::to_string(left) +
             " commands left at stop; flights left open:" + flightIds(openFlights));
}

void AirInfo::setAircraftTable(AircraftTable* table) {
    table_ = table ? table->writeBack() : nullptr;
}

bool AirInfo::lookupAircraft(Job& job) {
    if (!db_ || !table_) return true;
    const uint32_t address = job.command->address;
    int64_t flightId = 0;
    try {
        if (!job.recordDelivered) {
            int64_t aircraftId = 0;
            std::unique_ptr<AircraftDbRecord> record = db_->getAircraft(address, aircraftId);
            if (!record) return true;
            if (!record->empty()) table_->setDbRecord(address, std::move(*record));
            // A retry goes on from here: the aircraft is not looked up (or
            // added) again.
            job.recordDelivered = true;
            job.aircraftId = aircraftId;
        }
        if (db_->isReadOnly()) return true;
        flightId = db_->openFlight(job.aircraftId);
    } catch (const BaseStationDbException& e) {
        log_.log(LogLevel::Error, e.what());
        return !e.locked();
    }
    if (table_->setFlightOpen(address, flightId)) return true;
    // The aircraft left, or its flight closed, while the row was made: end
    // the row now so that no flight stays open for ever. From here the job
    // is that close, and a retry retries only it.
    FlightRecord orphan;
    orphan.flightId = flightId;
    orphan.endTime = static_cast<uint32_t>(std::time(nullptr));
    job.command = std::make_shared<AirInfoCommand>(AirInfoCommand::closeFlights({orphan}));
    return closeFlights(job.command->flights);
}

void AirInfo::lookupRoute(uint32_t address, const AirInfoCommand& command) {
    if (!routesDb_ || !table_) return;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(routesDb_, kFindRoute, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        log_.log(LogLevel::Error, std::string("sqlite3_prepare_v2() ") + kFindRoute + " " + sqlite3_errmsg(routesDb_));
        return;
    }
    SqliteStatement statement(routesDb_, raw, &log_);
    statement.bindText(1, command.callsign);
    const int result = sqlite3_step(statement.get());
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
        log_.log(LogLevel::Error,
                 std::string("sqlite3_step() ") + sqlite3_errmsg(routesDb_) + " " + std::to_string(result));
    }
    if (result == SQLITE_ROW && sqlite3_column_type(statement.get(), 0) != SQLITE_NULL) {
        table_->setRoute(address, statement.columnText(0));
    }
}

bool AirInfo::closeFlights(const std::list<FlightRecord>& flights) {
    if (!db_ || db_->isReadOnly()) return true;
    try {
        if (db_->closeFlight(flights)) return true;
    } catch (const BaseStationDbException& e) {
        log_.log(LogLevel::Error, e.what());
        if (e.locked()) return false;  // rolled back: the same batch is tried again
    }
    // Failed for good (not for a lock): what stays open is named.
    log_.log(LogLevel::Error, "Flights left open:" + flightIds(flightIds(flights)));
    return true;
}

void AirInfo::openRoutesDb() {
    if (flightRouteDbFile_.empty()) return;
    Logger::log(LogLevel::Debug, "sqlite3_open " + flightRouteDbFile_);
    if (sqlite3_open_v2(flightRouteDbFile_.c_str(), &routesDb_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        logError("FlightRoutesDb " + flightRouteDbFile_ + " " + sqlite3_errmsg(routesDb_));
        sqlite3_close(routesDb_);
        routesDb_ = nullptr;
    }
}

void AirInfo::close() {
    Logger::log(LogLevel::Debug, "AirInfo::close()");
    if (!routesDb_) return;
    if (sqlite3_close(routesDb_) != SQLITE_OK) logError(std::string("sqlite3_close ") + sqlite3_errmsg(routesDb_));
    routesDb_ = nullptr;
}

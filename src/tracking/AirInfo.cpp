#include "tracking/AirInfo.h"

#include "core/Logger.h"
#include "tracking/AircraftTable.h"
#include "tracking/BaseStationDb.h"
#include "tracking/SqliteStatement.h"

#include <ctime>

namespace {

const char* const kFindRoute = "SELECT route FROM FlightRoute WHERE flight = ? ORDER BY updatetime DESC LIMIT 1;";

bool isCloseCommand(const AirInfoCommand& command) {
    return !command.flights.empty();
}
bool isRouteCommand(const AirInfoCommand& command) {
    return !isCloseCommand(command) && !command.callsign.empty();
}

}  // namespace

AirInfo::AirInfo(BaseStationDb* db, std::string flightRouteDbFile, std::chrono::milliseconds drainLimit)
    : db_(db), flightRouteDbFile_(std::move(flightRouteDbFile)), drainLimit_(drainLimit) {}

AirInfo::~AirInfo() {
    stop();
    close();
}

void AirInfo::start() {
    stop_ = false;
    worker_ = std::thread([this] { run(); });
}

void AirInfo::stop() {
    stop_ = true;
    queueCondition_.notify_one();
    if (worker_.joinable()) worker_.join();
}

size_t AirInfo::queueSize() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    return queue_.size();
}

void AirInfo::queueAircraftLookup(uint32_t address) {
    auto command = std::make_shared<AirInfoCommand>();
    command->address = address;
    push(std::move(command));
}

void AirInfo::queueCloseFlights(const std::list<FlightRecord>& flights) {
    if (flights.empty()) return;
    auto command = std::make_shared<AirInfoCommand>();
    command->flights = flights;
    push(std::move(command));
}

void AirInfo::push(std::shared_ptr<AirInfoCommand> command) {
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (!isCloseCommand(*command)) {
            auto& waiting = isRouteCommand(*command) ? queuedRoutes_ : queuedAircraft_;
            auto found = waiting.find(command->address);
            if (found != waiting.end()) {
                // Still waiting: the newest callsign is the one to look up.
                found->second->callsign = command->callsign;
                return;
            }
            if (queuedLookups_ >= kMaxQueuedLookups) return;
            waiting.emplace(command->address, command);
            ++queuedLookups_;
        }
        queue_.push_back(std::move(command));
    }
    queueCondition_.notify_one();
}

void AirInfo::run() {
    openRoutesDb();
    std::chrono::steady_clock::time_point drainDeadline{};
    for (;;) {
        std::shared_ptr<AirInfoCommand> command;
        {
            std::unique_lock<std::mutex> lock(queueMutex_);
            if (queue_.empty()) {
                if (stop_) break;
                queueCondition_.wait_for(lock, kIdleWait);
                continue;
            }
            if (stop_) {
                const auto now = std::chrono::steady_clock::now();
                if (drainDeadline == std::chrono::steady_clock::time_point{}) drainDeadline = now + drainLimit_;
                if (now >= drainDeadline) {
                    lock.unlock();
                    logLeftUndone();
                    break;
                }
            }
            command = std::move(queue_.front());
            queue_.pop_front();
            if (!isCloseCommand(*command)) {
                (isRouteCommand(*command) ? queuedRoutes_ : queuedAircraft_).erase(command->address);
                --queuedLookups_;
            }
        }
        carryOut(*command);
    }
    close();
}

void AirInfo::carryOut(const AirInfoCommand& command) {
    if (isCloseCommand(command)) {
        closeFlights(command.flights);
    } else if (isRouteCommand(command)) {
        lookupRoute(command.address, command);
    } else {
        lookupAircraft(command.address);
    }
}

void AirInfo::logLeftUndone() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    std::string openFlights;
    for (const auto& command : queue_) {
        for (const FlightRecord& flight : command->flights) openFlights += " " + std::to_string(flight.flightId);
    }
    logError("AirInfo: " + std::to_string(queue_.size()) +
             " commands left at stop; flights left open:" + (openFlights.empty() ? std::string(" none") : openFlights));
}

void AirInfo::lookupAircraft(uint32_t address) {
    if (!db_ || !table_) return;
    int64_t aircraftId = 0;
    int64_t flightId = 0;
    try {
        std::unique_ptr<AircraftDbRecord> record = db_->getAircraft(address, aircraftId);
        if (!record) return;
        if (!record->empty()) table_->setDbRecord(address, std::move(*record));
        if (db_->isReadOnly()) return;
        flightId = db_->openFlight(aircraftId);
    } catch (const BaseStationDbException& e) {
        logError(e.what());
        return;
    }
    if (table_->setFlightOpen(address, flightId)) return;
    // The aircraft left, or its flight closed, while the row was made: end
    // the row now so that no flight stays open for ever.
    FlightRecord orphan;
    orphan.flightId = flightId;
    orphan.endTime = static_cast<uint32_t>(std::time(nullptr));
    closeFlights({orphan});
}

void AirInfo::lookupRoute(uint32_t address, const AirInfoCommand& command) {
    if (!routesDb_ || !table_) return;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(routesDb_, kFindRoute, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        logError(std::string("sqlite3_prepare_v2() ") + kFindRoute + " " + sqlite3_errmsg(routesDb_));
        return;
    }
    SqliteStatement statement(routesDb_, raw);
    statement.bindText(1, command.callsign);
    const int result = sqlite3_step(statement.get());
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
        logError(std::string("sqlite3_step() ") + sqlite3_errmsg(routesDb_) + " " + std::to_string(result));
    }
    if (result == SQLITE_ROW && sqlite3_column_type(statement.get(), 0) != SQLITE_NULL) {
        table_->setRoute(address, statement.columnText(0));
    }
}

void AirInfo::closeFlights(const std::list<FlightRecord>& flights) {
    if (!db_ || db_->isReadOnly()) return;
    // A batch that fails is tried once more (another program may have held
    // the file); what is still open after that is named in the log.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (db_->closeFlight(flights)) return;
        } catch (const BaseStationDbException& e) {
            logError(e.what());
        }
    }
    std::string ids;
    for (const FlightRecord& flight : flights) ids += " " + std::to_string(flight.flightId);
    logError("Flights left open:" + ids);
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

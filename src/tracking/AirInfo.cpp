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
// At most this many flights are named in one line.
constexpr size_t kFlightsPerLine = 100;

std::string hexAddress(uint32_t address) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text(6, '0');
    for (int i = 5; i >= 0; --i, address >>= 4) text[size_t(i)] = digits[address & 0xF];
    return text;
}

// A flight by its aircraft and the id of its row ("4CA123/17"); the aircraft
// alone while its row is not known here.
using FlightName = std::pair<uint32_t, int64_t>;

std::string flightNames(const std::vector<FlightName>& flights) {
    std::string text;
    for (size_t i = 0; i < flights.size() && i < kFlightsPerLine; ++i) {
        text += " " + hexAddress(flights[i].first);
        if (flights[i].second != 0) text += "/" + std::to_string(flights[i].second);
    }
    if (flights.size() > kFlightsPerLine) text += " and " + std::to_string(flights.size() - kFlightsPerLine) + " more";
    return text.empty() ? std::string(" none") : text;
}

std::vector<FlightName> flightNames(const std::list<FlightRecord>& flights) {
    std::vector<FlightName> names;
    for (const FlightRecord& flight : flights) names.emplace_back(flight.address, flight.flightId);
    return names;
}

// A row that nothing else will close: it ends now.
FlightRecord endedRow(uint32_t address, uint32_t firstHeard, int64_t flightId) {
    FlightRecord row;
    row.flightId = flightId;
    row.address = address;
    row.startTime = firstHeard;
    row.endTime = std::max(uint32_t(std::time(nullptr)), firstHeard);
    return row;
}

std::string describe(const AirInfoCommand& command) {
    switch (command.kind) {
    case AirInfoCommand::Kind::AircraftLookup:
        return "aircraft lookup " + hexAddress(command.address);
    case AirInfoCommand::Kind::RouteLookup:
        return "route lookup " + command.callsign;
    case AirInfoCommand::Kind::CloseFlights:
        return "close of flights" + flightNames(flightNames(command.flights));
    case AirInfoCommand::Kind::OpenSession:
        return "opening of the DB session";
    }
    return "job";
}

// The first job, and how many more are with it.
std::string describe(const std::deque<std::shared_ptr<AirInfoCommand>>& commands) {
    if (commands.empty()) return "job";
    std::string text = describe(*commands.front());
    if (commands.size() > 1) text += " and " + std::to_string(commands.size() - 1) + " more jobs";
    return text;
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
    if (db_ && !db_->isReadOnly() && !db_->sessionOpen()) {
        MutexLock lock(queueMutex_);
        enqueue(std::make_shared<AirInfoCommand>(AirInfoCommand::Kind::OpenSession), true);
    }
    stop_ = false;
    worker_ = std::thread([this] { run(); });
}

void AirInfo::requestStop(std::function<void()> ended) {
    {
        // Under the mutex, so that a worker about to wait sees it.
        MutexLock lock(queueMutex_);
        if (!stop_) stopAt_ = Clock::now();
        if (ended) ended_ = std::move(ended);
        stop_ = true;
    }
    queueCondition_.notify_all();
}

void AirInfo::cutDrain() {
    {
        MutexLock lock(queueMutex_);
        drainCut_ = true;
    }
    // A statement waiting for another program's lock gives up too.
    if (db_) db_->stopWaiting();
    queueCondition_.notify_all();
}

void AirInfo::stop() {
    requestStop();
    if (worker_.joinable()) worker_.join();
}

std::string AirInfo::leftAtStop() {
    MutexLock lock(queueMutex_);
    return leftAtStop_;
}

size_t AirInfo::queueSize() {
    MutexLock lock(queueMutex_);
    return queue_.size();
}

bool AirInfo::idle() {
    MutexLock lock(queueMutex_);
    return queue_.empty() && !jobInHand_ && putOffAircraft_.empty() && putOffRoutes_.empty();
}

void AirInfo::queueAircraftLookup(uint32_t address, uint32_t firstHeard) {
    push(std::make_shared<AirInfoCommand>(AirInfoCommand::aircraftLookup(address, firstHeard)));
}

void AirInfo::queueCloseFlights(const std::list<FlightRecord>& flights) {
    if (flights.empty()) return;
    pushClose(std::make_shared<AirInfoCommand>(AirInfoCommand::closeFlights(flights)), true);
}

void AirInfo::queueLastFlights(const std::list<FlightRecord>& flights) {
    if (flights.empty()) return;
    pushClose(std::make_shared<AirInfoCommand>(AirInfoCommand::closeFlights(flights)), false);
}

bool AirInfo::recordsFlights() const {
    return db_ && !db_->isReadOnly();
}

void AirInfo::push(std::shared_ptr<AirInfoCommand> command) {
    if (command->kind == AirInfoCommand::Kind::CloseFlights) {
        pushClose(std::move(command), true);
        return;
    }
    std::string overflow;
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
                if (route) {
                    found->second->callsign = command->callsign;
                    return;
                }
                // The same flight asked twice; a later flight of the aircraft
                // (the first has ended) needs a row of its own.
                const uint32_t waitingSince = found->second->firstHeard;
                if (waitingSince == command->firstHeard || waitingSince == 0 || command->firstHeard == 0) return;
            }
            if (route) {
                auto putOff = putOffRoutes_.find(command->address);
                if (putOff != putOffRoutes_.end()) {
                    putOff->second = command->callsign;
                    return;
                }
            } else if (putOffAircraft_.contains(command->address)) {
                return;
            }
            if (queuedLookups_ < settings_.maxQueuedLookups) {
                enqueue(std::move(command));
            } else if (!route) {
                putOffAircraft_.insert(command->address);
                overflow = noteOverflow(*command, true);
            } else if (putOffRoutes_.size() < settings_.maxPutOffRoutes) {
                putOffRoutes_.emplace(command->address, command->callsign);
                overflow = noteOverflow(*command, true);
            } else {
                overflow = noteOverflow(*command, false);
            }
            break;
        }
        case AirInfoCommand::Kind::CloseFlights:
        case AirInfoCommand::Kind::OpenSession:  // queued by start alone
            break;
        }
    }
    if (!overflow.empty()) Logger::log(LogLevel::Warning, overflow);
    queueCondition_.notify_one();
}

void AirInfo::pushClose(std::shared_ptr<AirInfoCommand> command, bool bounded) {
    std::string overflow;
    {
        MutexLock lock(queueMutex_);
        if (command->flights.empty()) return;
        for (const FlightRecord& flight : command->flights) {
            if (flight.flightId != 0) continue;
            // The close of a flight whose lookup was put off needs its row:
            // the lookup goes ahead of it now. One asked again already learns
            // when its flight began, which the aircraft no longer knows.
            if (putOffAircraft_.erase(flight.address)) {
                enqueue(
                    std::make_shared<AirInfoCommand>(AirInfoCommand::aircraftLookup(flight.address, flight.startTime)));
            } else {
                auto waiting = queuedAircraft_.find(flight.address);
                if (waiting != queuedAircraft_.end() && waiting->second->firstHeard == 0) {
                    waiting->second->firstHeard = flight.startTime;
                }
            }
        }
        const size_t room = settings_.maxQueuedFlights - std::min(queuedFlights_, settings_.maxQueuedFlights);
        if (bounded && command->flights.size() > room) {
            // What fits is kept; the rest is dropped, and named.
            auto overflowing = command->flights.begin();
            std::advance(overflowing, room);
            AirInfoCommand rest(AirInfoCommand::Kind::CloseFlights);
            rest.flights.splice(rest.flights.end(), command->flights, overflowing, command->flights.end());
            overflow = noteOverflow(rest, false);
        }
        if (!command->flights.empty()) enqueue(std::move(command));
    }
    if (!overflow.empty()) Logger::log(LogLevel::Warning, overflow);
    queueCondition_.notify_one();
}

void AirInfo::enqueue(std::shared_ptr<AirInfoCommand> command, bool first) {
    switch (command->kind) {
    case AirInfoCommand::Kind::AircraftLookup:
        queuedAircraft_[command->address] = command;  // the latest flight's
        ++queuedLookups_;
        break;
    case AirInfoCommand::Kind::RouteLookup:
        queuedRoutes_.emplace(command->address, command);
        ++queuedLookups_;
        break;
    case AirInfoCommand::Kind::CloseFlights:
        queuedFlights_ += command->flights.size();
        break;
    case AirInfoCommand::Kind::OpenSession:
        break;
    }
    if (first) {
        queue_.push_front(std::move(command));
    } else {
        queue_.push_back(std::move(command));
    }
}

void AirInfo::askAgain() {
    // Half the bound, so that a full queue does not take them one by one.
    if (queuedLookups_ > settings_.maxQueuedLookups / 2) return;
    const size_t room = settings_.maxQueuedLookups - queuedLookups_;
    for (uint32_t address : putOffAircraft_.take(room)) {
        if (queuedAircraft_.count(address) == 0) {
            // When the flight began is asked of the aircraft table.
            enqueue(std::make_shared<AirInfoCommand>(AirInfoCommand::aircraftLookup(address, 0)));
        }
    }
    while (!putOffRoutes_.empty() && queuedLookups_ < settings_.maxQueuedLookups) {
        auto putOff = putOffRoutes_.begin();
        if (queuedRoutes_.count(putOff->first) == 0) {
            enqueue(std::make_shared<AirInfoCommand>(
                AirInfoCommand::routeLookup(putOff->first, std::move(putOff->second))));
        }
        putOffRoutes_.erase(putOff);
    }
}

std::string AirInfo::noteOverflow(const AirInfoCommand& command, bool putOff) {
    switch (command.kind) {
    case AirInfoCommand::Kind::AircraftLookup:
        ++overflow_.aircraftPutOff;
        break;
    case AirInfoCommand::Kind::RouteLookup:
        ++(putOff ? overflow_.routesPutOff : overflow_.routesDropped);
        break;
    case AirInfoCommand::Kind::CloseFlights:
        ++overflow_.closes;
        for (const FlightRecord& flight : command.flights) {
            overflow_.flights.emplace_back(flight.address, flight.flightId);
        }
        break;
    case AirInfoCommand::Kind::OpenSession:
        break;
    }
    if (overflow_.active) return "";
    overflow_.active = true;
    return "AirInfo: queue full (" + std::to_string(queuedLookups_) + " lookups, " + std::to_string(queuedFlights_) +
           " flights to close waiting): " + describe(command) + (putOff ? " put off" : " dropped") +
           ", and every new job that does not fit until there is room";
}

std::vector<std::string> AirInfo::overflowSummary() {
    std::vector<std::string> lines;
    if (!overflow_.active) return lines;
    if (overflow_.aircraftPutOff + overflow_.routesPutOff > 0) {
        lines.push_back(
            "AirInfo: put off while the queue was full, asked again: " + std::to_string(overflow_.aircraftPutOff) +
            " aircraft lookups, " + std::to_string(overflow_.routesPutOff) + " route lookups");
    }
    if (overflow_.routesDropped + overflow_.closes > 0) {
        lines.push_back("AirInfo: dropped while the queue was full: " + std::to_string(overflow_.routesDropped) +
                        " route lookups, " + std::to_string(overflow_.closes) +
                        " closes; flights left open:" + flightNames(overflow_.flights));
    }
    overflow_ = Overflow();
    return lines;
}

void AirInfo::forget(const AirInfoCommand& command) {
    switch (command.kind) {
    case AirInfoCommand::Kind::AircraftLookup: {
        // A later flight's lookup of the aircraft may be waiting behind it.
        auto found = queuedAircraft_.find(command.address);
        if (found != queuedAircraft_.end() && found->second.get() == &command) queuedAircraft_.erase(found);
        --queuedLookups_;
        break;
    }
    case AirInfoCommand::Kind::RouteLookup:
        queuedRoutes_.erase(command.address);
        --queuedLookups_;
        break;
    case AirInfoCommand::Kind::CloseFlights:
        queuedFlights_ -= command.flights.size();
        break;
    case AirInfoCommand::Kind::OpenSession:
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
    Batch batch;
    for (;;) {
        tellRepeats();
        std::vector<std::string> summary;
        bool drainOver = false;
        {
            MutexLock lock(queueMutex_);
            const auto now = Clock::now();
            askAgain();
            // Nothing is put off while the queue is empty.
            if (stop_ && batch.commands.empty() && queue_.empty()) {
                if (endUnclaimed()) continue;
                break;
            }
            drainOver = stop_ && (drainCut_ || now >= stopAt_ + settings_.drainLimit);
            if (drainOver) {
                // Told at the end, after the counts of repeated lines.
            } else if (!batch.commands.empty()) {
                if (now < batch.nextTry) {
                    // A stop ends the wait: the drain limit may come first.
                    auto until = batch.nextTry;
                    if (stop_) until = std::min(until, stopAt_ + settings_.drainLimit);
                    queueCondition_.wait_until(lock, until);
                    continue;
                }
            } else {
                if (queue_.empty()) {
                    queueCondition_.wait_for(lock, settings_.idleWait);
                    continue;
                }
                while (!queue_.empty() && batch.commands.size() < settings_.maxBatch) {
                    batch.commands.push_back(std::move(queue_.front()));
                    queue_.pop_front();
                    forget(*batch.commands.back());
                }
                jobInHand_ = true;
                // Room again (half the bounds, so that a full queue does not
                // start a new episode at every batch): tell what was put off
                // and dropped.
                if (overflow_.active && putOffAircraft_.empty() && putOffRoutes_.empty() &&
                    queuedLookups_ <= settings_.maxQueuedLookups / 2 &&
                    queuedFlights_ <= settings_.maxQueuedFlights / 2) {
                    summary = overflowSummary();
                }
            }
        }
        if (drainOver) break;
        for (const std::string& line : summary) Logger::log(LogLevel::Warning, line);

        // Named only for the log line of a batch that needed more than one try.
        const std::string done = batch.failures > 0 ? describe(batch.commands) : std::string();
        if (carryOut(batch)) {
            if (batch.failures > 0) {
                log_.log(LogLevel::Notice,
                         "AirInfo: " + done + " done after " + std::to_string(batch.failures + 1) + " tries");
            }
            batch = Batch();
            MutexLock lock(queueMutex_);
            jobInHand_ = false;
            continue;
        }
        // Another program holds the database, or the disk is full: the batch
        // waits in hand, and so do the jobs behind it, which would meet the
        // same.
        ++batch.failures;
        const unsigned doublings = std::min(batch.failures - 1, 16u);
        const auto wait = std::min(settings_.retryWait * (int64_t(1) << doublings), settings_.retryWaitMax);
        batch.nextTry = Clock::now() + wait;
        tellKept(batch);
    }
    std::vector<std::string> summary;
    {
        MutexLock lock(queueMutex_);
        summary = overflowSummary();
    }
    for (const std::string& line : summary) Logger::log(LogLevel::Warning, line);
    log_.flush();
    std::function<void()> ended;
    {
        // What is left is the worker's last word, after every count.
        MutexLock lock(queueMutex_);
        if (!batch.commands.empty() || !queue_.empty()) logLeftUndone(batch);
        jobInHand_ = false;
        ended = std::move(ended_);
    }
    close();
    if (ended) ended();
}

void AirInfo::tellKept(Batch& batch) {
    const bool locked = batch.lastFailure == BaseStationDbException::Cause::Locked;
    bool& told = locked ? batch.toldLocked : batch.toldFull;
    if (told) return;
    told = true;
    const std::string kept =
        describe(batch.commands) + (batch.commands.size() > 1 ? " are" : " is") + " kept and tried again";
    if (locked) {
        log_.log(LogLevel::Warning, "AirInfo: database locked; " + kept);
    } else {
        // Told each time the disk fills, with the work it holds back then.
        log_.log(LogLevel::Warning, "AirInfo: disk full; no space left for the database: " + kept);
    }
}

bool AirInfo::carryOut(Batch& batch) {
    Commands& commands = batch.commands;
    // Route lookups read the other file only.
    const bool transaction = db_ && std::any_of(commands.begin(), commands.end(), [](const auto& command) {
                                 return command->kind != AirInfoCommand::Kind::RouteLookup;
                             });
    TableWrites writes;
    try {
        if (transaction) db_->begin();
        for (auto job = commands.begin(); job != commands.end();) {
            carryOutJob(commands, job, writes);
            if (transaction && !db_->inTransaction()) {
                // The failure ended the transaction by itself, undoing the
                // jobs before it: they are done again.
                writes = TableWrites();
                db_->begin();
                job = commands.begin();
            }
        }
        if (transaction) db_->commit();
    } catch (const BaseStationDbException& e) {
        log_.log(LogLevel::Error, e.what());
        if (transaction) undo();
        if (e.passing()) {
            batch.lastFailure = e.cause();
            return false;
        }
        // The commit itself failed for good: nothing of the batch was kept.
        reportLeftOpen(writes.closing, true);
        return true;
    }
    apply(writes);
    return true;
}

void AirInfo::carryOutJob(Commands& commands, Commands::iterator& job, TableWrites& writes) {
    const bool alone = (*job)->kind == AirInfoCommand::Kind::RouteLookup || !db_ || !db_->inTransaction();
    TableWrites own;
    try {
        if (!alone) db_->beginJob();
        carryOut(**job, writes, own);
        if (!alone) db_->endJob();
    } catch (const BaseStationDbException& e) {
        if (e.passing()) throw;
        // A failed close was logged where it failed ("Error save - rollback").
        if ((*job)->kind != AirInfoCommand::Kind::CloseFlights) log_.log(LogLevel::Error, e.what());
        try {
            if (!alone) db_->undoJob();
        } catch (const BaseStationDbException& undone) {
            log_.log(LogLevel::Error, undone.what());
        }
        reportLeftOpen(own.closing, !alone && !db_->inTransaction());
        job = commands.erase(job);
        return;
    }
    std::move(own.records.begin(), own.records.end(), std::back_inserter(writes.records));
    writes.openFlights.insert(writes.openFlights.end(), own.openFlights.begin(), own.openFlights.end());
    writes.closedRows.insert(own.closedRows.begin(), own.closedRows.end());
    writes.closing.insert(writes.closing.end(), own.closing.begin(), own.closing.end());
    ++job;
}

void AirInfo::reportLeftOpen(const std::vector<ClosedRow>& rows, bool batchUndone) {
    // Failed for good (not for a passing state): the rows that stay open are
    // named, those the worker found by the aircraft and its first-heard time
    // too. Told once, then counted with the others of its kind (a database
    // that is gone fails every close the same way).
    std::vector<FlightName> open;
    for (const ClosedRow& row : rows) {
        if (!(batchUndone && row.openedInBatch)) open.emplace_back(row.address, row.flightId);
    }
    if (open.empty()) return;
    log_.logCounted(LogLevel::Error, "Flights left open:", "Flights left open:" + flightNames(open), open.size());
}

void AirInfo::carryOut(const AirInfoCommand& command, const TableWrites& batch, TableWrites& writes) {
    switch (command.kind) {
    case AirInfoCommand::Kind::CloseFlights:
        if (db_ && !db_->isReadOnly()) {
            const std::list<FlightRecord> flights = withRows(command.flights, batch, writes);
            if (!flights.empty()) db_->updateFlights(flights);
        }
        break;
    case AirInfoCommand::Kind::RouteLookup:
        lookupRoute(command.address, command);
        break;
    case AirInfoCommand::Kind::AircraftLookup:
        lookupAircraft(command, writes);
        break;
    case AirInfoCommand::Kind::OpenSession:
        if (db_ && !db_->sessionOpen()) db_->openSession();
        break;
    }
}

std::list<FlightRecord> AirInfo::withRows(const std::list<FlightRecord>& flights, const TableWrites& batch,
                                          TableWrites& writes) {
    std::list<FlightRecord> rows;
    for (const FlightRecord& flight : flights) {
        if (flight.flightId != 0) {
            rows.push_back(flight);
            writes.closing.push_back(ClosedRow{flight.address, flight.flightId, false});
            continue;
        }
        // Its row was opened after the flight ended: in this batch, or in an
        // earlier one that found the flight gone.
        const FlightKey key{flight.address, flight.startTime};
        if (batch.closedRows.count(key) != 0 || writes.closedRows.count(key) != 0) continue;
        int64_t flightId = 0;
        for (const OpenedRow& row : batch.openFlights) {
            if (row.flight == key) flightId = row.flightId;
        }
        const bool openedInBatch = flightId != 0;
        if (flightId == 0) {
            const auto found = unclaimedRows_.find(key);
            if (found != unclaimedRows_.end()) flightId = found->second.flightId;
        }
        if (flightId == 0) continue;
        rows.push_back(flight);
        rows.back().flightId = flightId;
        writes.closedRows.insert(key);
        writes.closing.push_back(ClosedRow{flight.address, flightId, openedInBatch});
    }
    return rows;
}

void AirInfo::undo() {
    try {
        db_->rollback();
    } catch (const BaseStationDbException& e) {
        log_.log(LogLevel::Error, e.what());
    }
}

void AirInfo::logLeftUndone(const Batch& batch) {
    // The rows that stay open, by id: those of the closes left (a flight whose
    // row was never written has none to leave open) and those no close came for.
    std::map<int64_t, uint32_t> open;
    const size_t left = batch.commands.size() + queue_.size() + putOffAircraft_.size() + putOffRoutes_.size();
    for (const Commands* commands : std::initializer_list<const Commands*>{&batch.commands, &queue_}) {
        for (const auto& command : *commands) {
            for (const FlightRecord& flight : command->flights) {
                int64_t flightId = flight.flightId;
                if (flightId == 0) {
                    const auto found = unclaimedRows_.find(FlightKey{flight.address, flight.startTime});
                    if (found != unclaimedRows_.end()) flightId = found->second.flightId;
                }
                if (flightId != 0) open[flightId] = flight.address;
            }
        }
    }
    for (const auto& [flight, row] : unclaimedRows_) {
        if (!row.endedAlready) open[row.flightId] = flight.first;
    }
    std::vector<FlightName> names;
    for (const auto& [flightId, address] : open) names.emplace_back(address, flightId);
    const std::string count = std::to_string(left) + (left == 1 ? " command" : " commands");
    const std::string flights = "flights left open:" + flightNames(names);
    leftAtStop_ = count + "; " + flights;
    logError("AirInfo: " + count + " left at stop; " + flights);
}

void AirInfo::setAircraftTable(AircraftTable* table) {
    table_ = table ? table->writeBack() : nullptr;
}

void AirInfo::lookupAircraft(const AirInfoCommand& command, TableWrites& writes) {
    if (!db_ || !table_) return;
    const uint32_t address = command.address;
    int64_t aircraftId = 0;
    std::unique_ptr<AircraftDbRecord> record = db_->getAircraft(address, aircraftId);
    if (!record) return;
    if (!record->empty()) writes.records.emplace_back(address, std::move(*record));
    if (db_->isReadOnly()) return;
    uint32_t firstHeard = command.firstHeard;
    if (firstHeard == 0) firstHeard = table_->flightStart(address).value_or(uint32_t(std::time(nullptr)));
    writes.openFlights.push_back(OpenedRow{{address, firstHeard}, db_->openFlight(aircraftId, firstHeard)});
}

void AirInfo::apply(TableWrites& writes) {
    for (const FlightKey& key : writes.closedRows) unclaimedRows_.erase(key);
    if (!table_) return;
    for (auto& [address, record] : writes.records) table_->setDbRecord(address, std::move(record));
    std::list<FlightRecord> orphans;
    for (const OpenedRow& row : writes.openFlights) {
        const auto& [address, firstHeard] = row.flight;
        // Its flight ended, and was closed, within this batch.
        if (writes.closedRows.count(row.flight) != 0) continue;
        switch (table_->setFlightOpen(address, firstHeard, row.flightId)) {
        case NewFlightRow::Taken:
            break;
        case NewFlightRow::FlightEnded:
            keepUnclaimed(row.flight, UnclaimedRow{row.flightId, false});
            break;
        case NewFlightRow::AircraftGone:
            // Nothing is left to close the row: it ends now, so that no flight
            // stays open for ever. A close that still comes fills it in.
            keepUnclaimed(row.flight, UnclaimedRow{row.flightId, true});
            orphans.push_back(endedRow(address, firstHeard, row.flightId));
            break;
        }
    }
    if (orphans.empty()) return;
    MutexLock lock(queueMutex_);
    enqueue(std::make_shared<AirInfoCommand>(AirInfoCommand::closeFlights(std::move(orphans))), true);
}

void AirInfo::keepUnclaimed(const FlightKey& flight, UnclaimedRow row) {
    if (unclaimedRows_.size() >= settings_.maxQueuedFlights) {
        // Bounded like the closes: one whose close was lost ends now.
        const auto oldest = unclaimedRows_.begin();
        if (!oldest->second.endedAlready) {
            MutexLock lock(queueMutex_);
            enqueue(std::make_shared<AirInfoCommand>(AirInfoCommand::closeFlights(
                        {endedRow(oldest->first.first, oldest->first.second, oldest->second.flightId)})),
                    true);
        }
        unclaimedRows_.erase(oldest);
    }
    unclaimedRows_[flight] = row;
}

bool AirInfo::endUnclaimed() {
    std::list<FlightRecord> rows;
    for (const auto& [flight, row] : unclaimedRows_) {
        if (!row.endedAlready) rows.push_back(endedRow(flight.first, flight.second, row.flightId));
    }
    unclaimedRows_.clear();
    if (rows.empty()) return false;
    enqueue(std::make_shared<AirInfoCommand>(AirInfoCommand::closeFlights(std::move(rows))));
    return true;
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

/*
 * Keeps one SQLite connection to an existing BaseStation file and writes into it the run's
 * session, the unknown aircraft and one Flights row per flight. Every statement goes through
 * prepare and step. Both retry a busy or locked file a few times, waiting in short steps that
 * stopWaiting can cut short. Both turn a failure into an exception whose cause says whether the
 * operation may be tried again. begin, commit, rollback and the job savepoints wrap the worker's
 * batches. Beside them the class records which flights and which session the open transaction has
 * written, so that a rollback or an undone job can also take back the in-memory seen counts and
 * session state.
 */
#include "tracking/BaseStationDb.h"

#include "codec/CountryTable.h"
#include "core/Logger.h"
#include "tracking/ImageLookup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

namespace {

// getLocation reads this and yields 0 on an empty table; only then does addLocation insert a row.
const char* const kLastLocation = "SELECT LocationID FROM Locations ORDER BY LocationID DESC LIMIT 1;";
const char* const kAddLocation =
    "INSERT INTO Locations (LocationName,Latitude,Longitude,Altitude) VALUES ('Home',0.0,0.0,0.0);";
// lastInsertRowId runs this after each insert and treats a result of 0 as failure.
const char* const kLastRowId = "SELECT last_insert_rowid();";
const char* const kOpenSession = "INSERT INTO Sessions (LocationID,StartTime) VALUES(?,DATETIME('now', 'localtime'));";
const char* const kCloseSession = "UPDATE Sessions SET EndTime=DATETIME('now', 'localtime') WHERE SessionID=?;";
const char* const kFindAircraft =
    "SELECT AircraftID,ModeSCountry,Country,Registration,Manufacturer,ICAOTypeCode,Type,SerialNo,PopularName,"
    "GenericName,AircraftClass,Engines,OwnershipStatus,RegisteredOwners,MTOW,YearBuilt,UserNotes,UserTag,InfoUrl,"
    "OperatorFlagCode FROM Aircraft WHERE ModeS = ? LIMIT 1;";
// loadSeenCounts reads this once per connection and counts the rows per AircraftID.
const char* const kFlightAircraft = "SELECT AircraftID FROM Flights;";
// When the insert is ignored, sqlite3_changes reports 0, and addAircraft then reads the existing
// row instead.
const char* const kAddAircraftWithCountry =
    "INSERT OR IGNORE INTO Aircraft (ModeS, ModeSCountry, Country, FirstCreated, LastModified) VALUES (?, ?, ?, "
    "datetime(), datetime());";
const char* const kAddAircraft =
    "INSERT OR IGNORE INTO Aircraft (ModeS, FirstCreated, LastModified) VALUES (?, datetime(), datetime());";
// The start time is bound as Unix seconds and stored as local time text.
const char* const kOpenFlight =
    "INSERT INTO Flights (SessionID,AircraftID,StartTime) VALUES(?,?,DATETIME(DATETIME(?, 'unixepoch'),'localtime'));";
// The 33 placeholders are bound in this order by bindFlight; the last one is the FlightID of the
// WHERE clause.
const char* const kCloseFlight =
    "UPDATE Flights SET EndTime=DATETIME(DATETIME(?, 'unixepoch'),'localtime'),NumPosMsgRec=?,NumADSBMsgRec=?,"
    "NumModeSMsgRec=?,NumIDMsgRec=?,NumSurPosMsgRec=?,NumAirPosMsgRec=?,NumAirVelMsgRec=?,NumSurAltMsgRec=?,"
    "NumSurIDMsgRec=?,NumAirToAirMsgRec=?,NumAirCallRepMsgRec=?,FirstIsOnGround=?,LastIsOnGround=?,FirstLat=?,"
    "FirstLon=?,LastLat=?,LastLon=?,FirstGroundSpeed=?,LastGroundSpeed=?,FirstAltitude=?,LastAltitude=?,"
    "FirstVerticalRate=?,LastVerticalRate=?,FirstTrack=?,LastTrack=?,FirstSquawk=?,LastSquawk=?,HadAlert=?,"
    "HadEmergency=?,HadSpi=?,Callsign=? WHERE FlightID=?;";

// Columns 1 to 19 of the aircraft query hold the register fields 0 to 18.
constexpr int kFirstFieldColumn = 1;
constexpr int kLastFieldColumn = 19;
// readAircraft passes the registration column to the picture lookup and the type code column to
// the silhouette lookup.
constexpr int kRegistrationColumn = 3;
constexpr int kTypeCodeColumn = 5;

// The squawk's four octal digits, held one per nibble, read as a decimal
// number: 7700 stays 7700. A nibble of 8 or more is no octal digit: 0.
int64_t squawkNumber(uint32_t squawk) {
    int64_t number = 0;
    // This walks the nibbles from the top, and bits above the low 16 are ignored. Squawk 0x1234
    // builds 1, 12, 123, 1234; 0x1289 gives 1209, because its 8 counts as 0.
    for (int shift = 12; shift >= 0; shift -= 4) {
        const uint32_t digit = (squawk >> shift) & 0xF;
        number = number * 10 + (digit < 8 ? digit : 0);
    }
    return number;
}

// An unknown value is stored as NULL rather than as 0.
template <typename T>
void bindKnownDouble(SqliteStatement& statement, int index, const KnownValue<T>& value) {
    if (value.known) {
        statement.bindDouble(index, static_cast<double>(value.value));
    } else {
        statement.bindNull(index);
    }
}

template <typename T>
void bindKnownInt(SqliteStatement& statement, int index, const KnownValue<T>& value) {
    if (value.known) {
        statement.bindInt(index, static_cast<int64_t>(value.value));
    } else {
        statement.bindNull(index);
    }
}

// Another program holds the file: the same statement may run later.
bool isLockResult(int result) {
    // An extended result code keeps its primary code in the low byte, so this mask catches every
    // busy and locked variant.
    const int primary = result & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// An exhausted quota leaves no room just as a full disk does.
bool isNoSpace(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// Flags the Flights row keeps as 0 or 1, never NULL.
void bindFlag(SqliteStatement& statement, int index, const KnownValue<uint8_t>& value) {
    statement.bindInt(index, value.known ? value.value : 0);
}

}  // namespace

// imageLookup may be null, and readAircraft then adds no picture or silhouette URLs. busyWait sets
// the length of each wait in waitForLock.
BaseStationDb::BaseStationDb(std::string path, bool readOnly, const ImageLookup* imageLookup,
                             std::chrono::milliseconds busyWait, LogRepeatFilter::Clock::duration repeatPeriod)
    : path_(std::move(path)),
      readOnly_(readOnly),
      imageLookup_(imageLookup),
      busyWait_(busyWait),
      log_(kRepeatLines, repeatPeriod) {}

BaseStationDb::~BaseStationDb() {
    // The application closes the session in its stop; here only the handle.
    if (db_) sqlite3_close(db_);
}

std::string BaseStationDb::modeSText(uint32_t address) {
    char text[7];
    // The mask keeps 24 bits, so the text is always six upper-case hex digits: 0x4CA1B2 gives
    // "4CA1B2". The buffer holds those six digits and the terminator.
    std::snprintf(text, sizeof text, "%06X", address & 0xFFFFFFu);
    return text;
}

std::string BaseStationDb::errorText(const std::string& context) {
    return SqliteStatement::errorText(db_, context, &log_);
}

BaseStationDbException::Cause BaseStationDb::causeOf(int result) const {
    using Cause = BaseStationDbException::Cause;
    if (isLockResult(result)) return Cause::Locked;
    const int primary = result & 0xFF;
    if (primary == SQLITE_FULL) return Cause::DiskFull;
    // Some writes (a journal or shared-memory file grown ahead) report a full
    // disk as an I/O error; the system's error tells it apart from a broken disk.
    if (primary == SQLITE_IOERR && db_ && isNoSpace(sqlite3_system_errno(db_))) return Cause::DiskFull;
    // Lasting is the one cause for which passing() is false, so callers do not try the operation
    // again.
    return Cause::Lasting;
}

void BaseStationDb::logFailure(const std::string& text) {
    log_.log(LogLevel::Error, text);
}

void BaseStationDb::requireOpen() const {
    if (!db_) throw BaseStationDbException("Database not open");
}

void BaseStationDb::open() {
    // SQLITE_OPEN_CREATE is not among the flags, so a missing file fails to open instead of being
    // created.
    const int flags = readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        const std::string text = errorText("sqlite3_open " + path_);
        // sqlite3_open_v2 can return a handle even when it fails. It is closed here, and db_ is
        // set back to null, so requireOpen rejects every later statement.
        if (db_ && sqlite3_close(db_) != SQLITE_OK) errorText("sqlite3_close()");
        db_ = nullptr;
        throw BaseStationDbException(text);
    }
    try {
        openSession();
    } catch (const BaseStationDbException& e) {
        // Already logged. Like any work that meets a full disk, the session
        // waits for space (the recording worker opens it) while the run goes on.
        if (e.cause() != BaseStationDbException::Cause::DiskFull) throw;
    }
}

void BaseStationDb::close() {
    // Calling close on a connection that is not open does nothing.
    if (!db_) return;
    try {
        // closeSession returns at once for a read-only file or a session that is not open.
        closeSession();
    } catch (const BaseStationDbException&) {
        // Already logged where it failed; the connection still closes.
    }
    if (sqlite3_close(db_) != SQLITE_OK) {
        logFailure(std::string("sqlite3_close ") + sqlite3_errmsg(db_));
    }
    db_ = nullptr;
    // The counts belong to this connection's file, so after a reopen they are read again at the
    // first lookup.
    seenCounts_.clear();
    seenCountsLoaded_ = false;
    // Tells the counts of repeated failures still held back by the repeat filter.
    log_.flush();
}

SqliteStatement BaseStationDb::prepare(const std::string& text) {
    requireOpen();
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db_, text.c_str(), -1, &statement, nullptr);
    // Compiling reads the schema, which another program's lock holds back as
    // it holds back a step (the first statement of a run always reads it):
    // the same wait as a step.
    for (int retry = 0; retry < kBusyRetries && isLockResult(result) && waitForLock(); ++retry) {
        // Each failed attempt is finalized before the next one, so a retry leaves no statement
        // behind.
        sqlite3_finalize(statement);
        statement = nullptr;
        result = sqlite3_prepare_v2(db_, text.c_str(), -1, &statement, nullptr);
    }
    // A lock result can still arrive here, either when the retries ran out or when waitForLock was
    // cut short; causeOf then reports Locked.
    if (result != SQLITE_OK) {
        const auto cause = causeOf(result);
        sqlite3_finalize(statement);
        const std::string message = "sqlite3_prepare_v2() " + text + " " + sqlite3_errmsg(db_);
        logFailure(message);
        throw BaseStationDbException(message, cause);
    }
    return SqliteStatement(db_, statement, &log_);
}

int BaseStationDb::step(SqliteStatement& statement) {
    int result = sqlite3_step(statement.get());
    // Another program may hold the file: wait for it a few times.
    for (int retry = 0; retry < kBusyRetries && isLockResult(result) && waitForLock(); ++retry) {
        result = sqlite3_step(statement.get());
    }
    // Both a row and completion count as success; callers tell them apart by the result.
    if (result == SQLITE_ROW || result == SQLITE_DONE) return result;
    const auto cause = causeOf(result);
    // The message is read from the connection before the statement is finalized.
    const std::string text = errorText("sqlite3_step()");
    statement.finalize();
    throw BaseStationDbException(text, cause);
}

bool BaseStationDb::waitForLock() {
    // In short steps, so that a stop that no longer waits is seen at once.
    constexpr std::chrono::milliseconds kStep{50};
    // With busyWait 999 ms there are 19 sleeps of 50 ms and then one of 49 ms. A busyWait of zero
    // skips the loop.
    for (auto waited = std::chrono::milliseconds(0); waited < busyWait_; waited += kStep) {
        if (stopWaiting_) return false;
        std::this_thread::sleep_for(std::min(kStep, busyWait_ - waited));
    }
    // The flag is checked once more, so a stop that arrives during the last sleep still prevents
    // the retry.
    return !stopWaiting_;
}

void BaseStationDb::exec(const std::string& text) {
    // Any result row is discarded: exec is only for statements run for their effect.
    SqliteStatement statement = prepare(text);
    step(statement);
}

int64_t BaseStationDb::lastInsertRowId() {
    SqliteStatement statement = prepare(kLastRowId);
    // A missing row and a rowid of 0 both count as failure here.
    const int64_t id = step(statement) == SQLITE_ROW ? statement.columnInt(0) : 0;
    if (id == 0) {
        statement.finalize();
        const std::string text = "addTrackInternal() Can't get last_insert_rowid()";
        logFailure(text);
        throw BaseStationDbException(text);
    }
    return id;
}

uint64_t BaseStationDb::getLocation() {
    SqliteStatement statement = prepare(kLastLocation);
    // When the table has no row this returns 0, which openSession takes to mean there is no
    // location yet.
    return step(statement) == SQLITE_ROW ? static_cast<uint64_t>(statement.columnInt(0)) : 0;
}

uint64_t BaseStationDb::addLocation() {
    exec(kAddLocation);
    return static_cast<uint64_t>(lastInsertRowId());
}

void BaseStationDb::openSession() {
    // A read-only file gets no session at all.
    if (readOnly_) return;
    // Opening again first closes the earlier session, so the connection holds at most one open
    // session.
    if (sessionOpen_) closeSession();
    locationId_ = getLocation();
    if (locationId_ == 0) locationId_ = addLocation();
    Logger::log(LogLevel::Debug, "openSession locationId " + std::to_string(locationId_));
    SqliteStatement statement = prepare(kOpenSession);
    statement.bindInt(1, static_cast<int64_t>(locationId_));
    step(statement);
    statement.finalize();
    sessionId_ = lastInsertRowId();
    sessionOpen_ = true;
    // Inside a transaction the session stays provisional: both flags are set so that rollback or
    // undoJob can forget it, and the Info line waits for commit.
    if (inTransaction()) {
        // Told once it is committed: a rollback would take it back.
        sessionUncommitted_ = true;
        sessionInJob_ = true;
        return;
    }
    Logger::log(LogLevel::Info, "Open DB session");
}

void BaseStationDb::forgetSession() {
    // A session that has already been committed stays open; only one written in the uncommitted
    // transaction is forgotten.
    if (!sessionUncommitted_) return;
    sessionOpen_ = false;
    sessionUncommitted_ = false;
    sessionInJob_ = false;
}

void BaseStationDb::closeSession() {
    if (readOnly_ || !sessionOpen_) return;
    Logger::log(LogLevel::Info, "Close DB session");
    // The session is marked closed before the update, so a failing update is not attempted again
    // by a later close.
    sessionOpen_ = false;
    SqliteStatement statement = prepare(kCloseSession);
    statement.bindInt(1, sessionId_);
    step(statement);
}

std::unique_ptr<AircraftDbRecord> BaseStationDb::getAircraft(uint32_t address, int64_t& aircraftId) {
    SqliteStatement find = prepare(kFindAircraft);
    find.bindText(1, modeSText(address));
    if (step(find) == SQLITE_ROW) return readAircraft(find, address, aircraftId);
    find.finalize();
    // When the file is read-only and the address is unknown, the result is null and aircraftId is
    // left untouched.
    if (readOnly_) return nullptr;
    return addAircraft(address, aircraftId);
}

std::unique_ptr<AircraftDbRecord> BaseStationDb::readAircraft(SqliteStatement& find, uint32_t address,
                                                              int64_t& aircraftId) {
    // Column 0 of the aircraft query holds the AircraftID; the register fields follow it.
    aircraftId = find.columnInt(0);
    auto record = std::make_unique<AircraftDbRecord>();
    for (int column = kFirstFieldColumn; column <= kLastFieldColumn; ++column) {
        const std::string text = find.columnText(column);
        // An empty column leaves its field unset.
        if (!text.empty()) (*record)[column - kFirstFieldColumn] = text;
        if (!imageLookup_) continue;
        // The picture lookup runs even when the registration is empty, with the address passed
        // alongside. The silhouette lookup runs only for a non-empty type code.
        if (column == kRegistrationColumn) {
            std::string url = imageLookup_->pictureUrl(text, address);
            if (!url.empty()) (*record)[DbPictureUrl] = std::move(url);
        } else if (column == kTypeCodeColumn && !text.empty()) {
            std::string url = imageLookup_->silhouetteUrl(text);
            if (!url.empty()) (*record)[DbSilhouetteUrl] = std::move(url);
        }
    }
    find.finalize();
    // Times seen is the number of Flights rows already there plus this sighting: an aircraft with
    // 3 earlier flights shows 4.
    try {
        (*record)[DbTimesSeen] = std::to_string(seenCount(aircraftId) + 1);
    } catch (const BaseStationDbException& e) {
        if (e.passing()) throw;  // the whole lookup is tried again: nothing was written
        // A lasting failure loses only the count; the record is still returned without it.
        logFailure(e.what());
    }
    return record;
}

std::unique_ptr<AircraftDbRecord> BaseStationDb::addAircraft(uint32_t address, int64_t& aircraftId) {
    const std::string modeS = modeSText(address);
    const std::string country = countryOfAddress(address);
    // When the address maps to no country, the shorter insert leaves both country columns unset.
    SqliteStatement insert = prepare(country.empty() ? kAddAircraft : kAddAircraftWithCountry);
    insert.bindText(1, modeS);
    if (!country.empty()) {
        insert.bindText(2, country);
        insert.bindText(3, country);
    }
    step(insert);
    insert.finalize();
    // A result of 0 means the OR IGNORE insert changed no row.
    if (sqlite3_changes(db_) == 0) {
        // Another program added the aircraft since our lookup: its row is the
        // one to use, never the id of whatever was inserted last.
        SqliteStatement find = prepare(kFindAircraft);
        find.bindText(1, modeS);
        if (step(find) != SQLITE_ROW || find.columnInt(0) == 0) {
            throw BaseStationDbException("addAircraft() Can't find aircraft " + modeS);
        }
        return readAircraft(find, address, aircraftId);
    }
    aircraftId = lastInsertRowId();
    auto record = std::make_unique<AircraftDbRecord>();
    // The fields are filled from the same country text that was written to the row.
    if (!country.empty()) {
        (*record)[DbModeSCountry] = country;
        (*record)[DbCountry] = country;
        (*record)[DbTimesSeen] = "1";
    }
    return record;
}

uint32_t BaseStationDb::seenCount(int64_t aircraftId) {
    // The whole Flights table is scanned once per connection, at the first lookup that needs a
    // count.
    if (!seenCountsLoaded_) loadSeenCounts();
    const auto found = seenCounts_.find(aircraftId);
    // An AircraftID with no Flights rows counts 0.
    return found == seenCounts_.end() ? 0 : found->second;
}

void BaseStationDb::loadSeenCounts() {
    seenCounts_.clear();
    SqliteStatement statement = prepare(kFlightAircraft);
    while (step(statement) == SQLITE_ROW) ++seenCounts_[statement.columnInt(0)];
    seenCountsLoaded_ = true;
}

int64_t BaseStationDb::openFlight(int64_t aircraftId, uint32_t startTime) {
    requireOpen();
    // A Flights row needs a SessionID, so no flight opens until openSession has succeeded, for
    // example after a full disk held the session back in open.
    if (!sessionOpen_) throw BaseStationDbException("Session not open");
    Logger::log(LogLevel::Debug, "openFlight aircraftId " + std::to_string(aircraftId));
    SqliteStatement insert = prepare(kOpenFlight);
    insert.bindInt(1, sessionId_);
    insert.bindInt(2, aircraftId);
    insert.bindInt(3, startTime);
    step(insert);
    insert.finalize();
    // The count is kept up to date only once it is loaded; before that, the later full read will
    // include this row.
    if (seenCountsLoaded_) ++seenCounts_[aircraftId];
    // The id is recorded so that a rollback or an undone job can take its count back off.
    if (inTransaction()) openedInTransaction_.push_back(aircraftId);
    try {
        // A failure here is thrown again without its cause, so it counts as Lasting and passing()
        // is false.
        return lastInsertRowId();
    } catch (const BaseStationDbException& e) {
        // The row is there: opening the flight again would make a second one.
        throw BaseStationDbException(e.what());
    }
}

void BaseStationDb::bindFlight(SqliteStatement& statement, const FlightRecord& flight) {
    // A flight never ends before it began, whatever the clocks of its messages did.
    statement.bindInt(1, std::max(flight.endTime, flight.startTime));
    const uint32_t counts[] = {flight.numPosMsgRec,      flight.numAdsbMsgRec,      flight.numModeSMsgRec,
                               flight.numIdMsgRec,       flight.numSurPosMsgRec,    flight.numAirPosMsgRec,
                               flight.numAirVelMsgRec,   flight.numSurAltMsgRec,    flight.numSurIdMsgRec,
                               flight.numAirToAirMsgRec, flight.numAirCallRepMsgRec};
    // The eleven counts fill parameters 2 to 12, in the column order of the UPDATE.
    int index = 2;
    for (uint32_t count : counts) statement.bindInt(index++, count);
    // The on-ground columns follow the on-ground state itself, 0 while it
    // was never reported.
    bindFlag(statement, 13, flight.firstIsOnGround);
    bindFlag(statement, 14, flight.lastIsOnGround);
    bindKnownDouble(statement, 15, flight.firstLat);
    bindKnownDouble(statement, 16, flight.firstLon);
    bindKnownDouble(statement, 17, flight.lastLat);
    bindKnownDouble(statement, 18, flight.lastLon);
    bindKnownDouble(statement, 19, flight.firstGroundSpeed);
    bindKnownDouble(statement, 20, flight.lastGroundSpeed);
    bindKnownInt(statement, 21, flight.firstAltitude);
    bindKnownInt(statement, 22, flight.lastAltitude);
    bindKnownInt(statement, 23, flight.firstVerticalRate);
    bindKnownInt(statement, 24, flight.lastVerticalRate);
    bindKnownDouble(statement, 25, flight.firstTrack);
    bindKnownDouble(statement, 26, flight.lastTrack);
    // A known squawk 0x7700 is stored as the number 7700.
    if (flight.firstSquawk.known) {
        statement.bindInt(27, squawkNumber(flight.firstSquawk.value));
    } else {
        statement.bindNull(27);
    }
    if (flight.lastSquawk.known) {
        statement.bindInt(28, squawkNumber(flight.lastSquawk.value));
    } else {
        statement.bindNull(28);
    }
    bindFlag(statement, 29, flight.hadAlert);
    bindFlag(statement, 30, flight.hadEmergency);
    bindFlag(statement, 31, flight.hadSpi);
    if (flight.callsign.known) {
        statement.bindText(32, flight.callsign.value);
    } else {
        statement.bindNull(32);
    }
    // The last parameter selects the row, through the WHERE clause, by the id that openFlight
    // returned.
    statement.bindInt(33, flight.flightId);
}

bool BaseStationDb::closeFlight(const std::list<FlightRecord>& flights) {
    // closeFlight opens its own transaction with a plain BEGIN, which SQLite refuses inside
    // another transaction, so it is not for use between begin and commit.
    exec("BEGIN;");
    try {
        updateFlights(flights);
    } catch (const BaseStationDbException& e) {
        // rollback also takes back the seen counts and any uncommitted session of this
        // transaction.
        rollback();
        if (e.passing()) throw;  // nothing written: the batch may be tried again
        // After a lasting failure the batch has been rolled back and is reported as not written.
        return false;
    }
    try {
        commit();
    } catch (const BaseStationDbException& e) {
        rollback();
        if (e.passing()) throw;
        return false;
    }
    return true;
}

void BaseStationDb::updateFlights(const std::list<FlightRecord>& flights) {
    for (const FlightRecord& flight : flights) {
        Logger::log(LogLevel::Debug, "closeFlight flightId " + std::to_string(flight.flightId));
        try {
            SqliteStatement update = prepare(kCloseFlight);
            bindFlight(update, flight);
            step(update);
        } catch (const BaseStationDbException&) {
            // The first failing record ends the whole batch; the caller's rollback discards the
            // records written before it.
            logFailure("Error save - rollback");
            throw;
        }
    }
}

void BaseStationDb::begin() {
    // A rollback that failed (and was logged) must not fail every batch after it.
    if (inTransaction()) rollback();
    // A new transaction starts with no opened flights and no job recorded.
    openedInTransaction_.clear();
    jobStart_ = 0;
    // Writing, the batch takes the file's write lock at once: holding only a
    // read lock while waiting for it could deadlock with another writer that
    // waits for our read lock to go.
    exec(readOnly_ ? "BEGIN;" : "BEGIN IMMEDIATE;");
}

void BaseStationDb::commit() {
    try {
        exec("COMMIT;");
    } catch (const BaseStationDbException&) {
        logFailure("Error commit - rollback");
        throw;
    }
    openedInTransaction_.clear();
    // A session opened inside this transaction is now committed, so its deferred Info line is
    // written.
    if (sessionUncommitted_) {
        sessionUncommitted_ = false;
        sessionInJob_ = false;
        Logger::log(LogLevel::Info, "Open DB session");
    }
}

void BaseStationDb::rollback() {
    // rollback undoes everything since begin, so the counts of every flight opened since then are
    // taken back.
    uncountFlightsSince(0);
    forgetSession();
    // Some failures end the transaction by themselves.
    if (inTransaction()) exec("ROLLBACK;");
}

void BaseStationDb::beginJob() {
    // This marks where the job's own flights begin in the list, so undoJob takes back only those.
    jobStart_ = openedInTransaction_.size();
    // The flag is cleared so that undoing this job forgets only a session opened inside it.
    sessionInJob_ = false;
    exec("SAVEPOINT job;");
}

void BaseStationDb::endJob() {
    // Releasing the savepoint folds the job's changes into the surrounding transaction.
    exec("RELEASE job;");
}

void BaseStationDb::undoJob() {
    if (!inTransaction()) {
        // The failure undid the whole transaction.
        uncountFlightsSince(0);
        forgetSession();
        return;
    }
    uncountFlightsSince(jobStart_);
    if (sessionInJob_) forgetSession();
    // ROLLBACK TO keeps the savepoint open, so RELEASE follows it to let the next beginJob start
    // cleanly.
    exec("ROLLBACK TO job;");
    exec("RELEASE job;");
}

bool BaseStationDb::inTransaction() const {
    // With autocommit off a transaction is open; without a connection the result is false.
    return db_ && !sqlite3_get_autocommit(db_);
}

// The flights opened since `first` were undone.
void BaseStationDb::uncountFlightsSince(size_t first) {
    // The loop stops at once when the counts were never loaded, since there is nothing to correct.
    for (size_t i = first; i < openedInTransaction_.size() && seenCountsLoaded_; ++i) {
        --seenCounts_[openedInTransaction_[i]];
    }
    // The min keeps resize from growing the list when first lies past its end.
    openedInTransaction_.resize(std::min(first, openedInTransaction_.size()));
}

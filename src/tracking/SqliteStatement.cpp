/*
 * Owns one compiled SQLite statement and finalizes it on move-assignment, destruction or an
 * explicit finalize, logging failures through the optional repeat filter or straight to the error
 * log.
 */
#include "tracking/SqliteStatement.h"

#include "core/LogRepeatFilter.h"
#include "core/Logger.h"

// The target's own statement is finalized first; nulling the source's pointer makes its later
// finalize do nothing, so each statement is finalized once.
SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        finalize();
        db_ = other.db_;
        statement_ = other.statement_;
        log_ = other.log_;
        other.statement_ = nullptr;
    }
    return *this;
}

std::string SqliteStatement::columnText(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    if (!text) return "";
    // The length comes from sqlite3_column_bytes, so text with embedded zero bytes is kept whole.
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

std::string SqliteStatement::errorText(sqlite3* db, const std::string& context, LogRepeatFilter* log) {
    std::string text = context + " " + sqlite3_errmsg(db) + " " + std::to_string(sqlite3_errcode(db));
    logFailure(text, log);
    return text;
}

void SqliteStatement::logFailure(const std::string& text, LogRepeatFilter* log) {
    if (log) {
        log->log(LogLevel::Error, text);
    } else {
        logError(text);
    }
}

void SqliteStatement::finalize() {
    if (!statement_) return;
    const int result = sqlite3_finalize(statement_);
    // Cleared before logging, so a failing finalize is never attempted a second time.
    statement_ = nullptr;
    if (result != SQLITE_OK) errorText(db_, "sqlite3_finalize()", log_);
}

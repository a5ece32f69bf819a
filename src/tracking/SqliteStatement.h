#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

class LogRepeatFilter;

// One compiled statement, finalized exactly once when its owner goes. Text is
// always bound as a copy, so no bound value has to outlive the call that
// bound it. Its failures are logged through the owner's repeat filter when it
// is given one (a failing database fails the same way over and over).
class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(sqlite3* db, sqlite3_stmt* statement, LogRepeatFilter* log = nullptr)
        : db_(db), statement_(statement), log_(log) {}
    ~SqliteStatement() { finalize(); }
    SqliteStatement(SqliteStatement&& other) noexcept { *this = std::move(other); }
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    sqlite3_stmt* get() const { return statement_; }

    void bindInt(int index, int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    void bindDouble(int index, double value) { sqlite3_bind_double(statement_, index, value); }
    void bindText(int index, const std::string& value) {
        sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    void bindNull(int index) { sqlite3_bind_null(statement_, index); }

    int64_t columnInt(int column) const { return sqlite3_column_int64(statement_, column); }
    // Empty for NULL.
    std::string columnText(int column) const;

    // "<context> <the connection's last message> <its code>", logged at level 1
    // (through `log` when given) when it is made.
    static std::string errorText(sqlite3* db, const std::string& context, LogRepeatFilter* log = nullptr);
    // Logs an error line through `log` when given, else straight.
    static void logFailure(const std::string& text, LogRepeatFilter* log);

    // Finalizes now; a failure is logged ("sqlite3_finalize()") and otherwise
    // ignored. Later calls do nothing.
    void finalize();

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    LogRepeatFilter* log_ = nullptr;
};

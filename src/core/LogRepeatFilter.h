#pragma once

#include "core/Logger.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Keeps one source of repeated lines (a connection fed junk, a failing
// database) from flooding the log: a line is logged once; identical lines that
// follow are counted, and at most once a period a summary line (the line and
// " (N more)") tells how many there were.
//
// The filter remembers the last `lines` different lines. With one (the relay's
// refusals) a different line ends the count of the one before and logs it;
// with more, lines that alternate (a failed step, its rollback, the worker's
// own report) are each counted, and a line pushed out of the memory logs its
// count. flush logs every count still pending; flushDue those whose period has
// passed, for a source that may fall silent. Used by one thread at a time.
// The lines go to the Logger, or to a sink of the caller's (a line that is
// written to standard output, not logged).
class LogRepeatFilter {
public:
    using Clock = std::chrono::steady_clock;
    using Sink = std::function<void(LogLevel level, const std::string& line)>;
    static constexpr std::chrono::seconds kSummaryPeriod{1};

    explicit LogRepeatFilter(size_t lines = 1, Clock::duration period = kSummaryPeriod, Sink sink = Sink());
    ~LogRepeatFilter() { flush(); }

    LogRepeatFilter(const LogRepeatFilter&) = delete;
    LogRepeatFilter& operator=(const LogRepeatFilter&) = delete;

    void log(LogLevel level, const std::string& line, Clock::time_point now = Clock::now());
    // A line of one kind (`kind`, such as its fixed start) that names `count`
    // things: the first is logged as it is; the lines of the same kind that
    // follow are summarised like repeats, counting the things they name.
    void logCounted(LogLevel level, const std::string& kind, const std::string& line, uint64_t count,
                    Clock::time_point now = Clock::now());

    // Logs the summary of the repeats not yet told.
    void flush();
    // Logs the summary of the repeats whose line was last told a period ago or
    // more.
    void flushDue(Clock::time_point now = Clock::now());

private:
    struct Entry {
        std::string key;  // the line itself, or its kind
        std::string line;
        LogLevel level;
        Clock::time_point lastLogged;
        uint64_t repeats = 0;
    };
    void tell(Entry& entry);
    void write(LogLevel level, const std::string& line);

    size_t capacity_;
    Clock::duration period_;
    std::vector<Entry> entries_;  // the most recent first
    Sink sink_;                   // empty: the Logger
};

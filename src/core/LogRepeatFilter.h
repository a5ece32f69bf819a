#pragma once

#include "core/Logger.h"

#include <chrono>
#include <cstdint>
#include <string>

// Keeps one source of refusals (a connection fed junk) from flooding the log:
// a line is logged once; identical lines that follow are counted, and at most
// once a period a summary line (the line and " (N more)") tells how many there
// were. A different line, or flush, logs the count still pending.
class LogRepeatFilter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kSummaryPeriod{1};

    LogRepeatFilter() = default;
    ~LogRepeatFilter() { flush(); }

    LogRepeatFilter(const LogRepeatFilter&) = delete;
    LogRepeatFilter& operator=(const LogRepeatFilter&) = delete;

    void log(LogLevel level, const std::string& line, Clock::time_point now = Clock::now());

    // Logs the summary of the repeats not yet told.
    void flush();

private:
    std::string last_;
    LogLevel lastLevel_ = LogLevel::Error;
    Clock::time_point lastLogged_{};
    uint64_t repeats_ = 0;
};

#include "core/LogRepeatFilter.h"

#include "core/Logger.h"

void LogRepeatFilter::log(LogLevel level, const std::string& line, Clock::time_point now) {
    if (level == lastLevel_ && line == last_) {
        ++repeats_;
        if (now - lastLogged_ >= kSummaryPeriod) {
            flush();
            lastLogged_ = now;
        }
        return;
    }
    flush();
    Logger::log(level, line);
    last_ = line;
    lastLevel_ = level;
    lastLogged_ = now;
}

void LogRepeatFilter::flush() {
    if (repeats_ == 0) {
        return;
    }
    Logger::log(lastLevel_, last_ + " (" + std::to_string(repeats_) + " more)");
    repeats_ = 0;
}

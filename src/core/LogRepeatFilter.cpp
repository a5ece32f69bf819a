/*
 * Keeps repeated log lines from flooding the output with a short list of recent lines, most recent
 * first, keyed by level and key. A known line only adds to its count, and a summary goes out once
 * its period has passed. An unseen line is written at once, and a full list first evicts and
 * summarises its oldest entry. Every line goes out through write.
 */
#include "core/LogRepeatFilter.h"

#include "core/Logger.h"

#include <algorithm>
#include <utility>

LogRepeatFilter::LogRepeatFilter(size_t lines, Clock::duration period, Sink sink)
    : capacity_(std::max<size_t>(lines, 1)), period_(period), sink_(std::move(sink)) {
    entries_.reserve(capacity_);
}

void LogRepeatFilter::log(LogLevel level, const std::string& line, Clock::time_point now) {
    logCounted(level, line, line, 1, now);
}

void LogRepeatFilter::logCounted(LogLevel level, const std::string& kind, const std::string& line, uint64_t count,
                                 Clock::time_point now) {
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& entry) { return entry.level == level && entry.key == kind; });
    if (found != entries_.end()) {
        found->repeats += count;
        // The period counts from the first write or the last summary; e.g. with period 1 s, first
        // line at 0 s and repeats at 0.4 s and 1.2 s, the one at 1.2 s writes "(2 more)".
        if (now - found->lastLogged >= period_) {
            tell(*found);
            found->lastLogged = now;
        }
        // Moves the hit to the front, so the back stays the least recently seen entry.
        std::rotate(entries_.begin(), found, found + 1);
        return;
    }
    if (entries_.size() == capacity_) {
        tell(entries_.back());
        entries_.pop_back();
    }
    write(level, line);
    // The first line's own count is not added to repeats; only the lines that follow are
    // summarised.
    entries_.insert(entries_.begin(), Entry{kind, line, level, now, 0});
}

void LogRepeatFilter::flush() {
    for (Entry& entry : entries_) tell(entry);
}

void LogRepeatFilter::flushDue(Clock::time_point now) {
    for (Entry& entry : entries_) {
        if (entry.repeats == 0 || now - entry.lastLogged < period_) continue;
        tell(entry);
        entry.lastLogged = now;
    }
}

void LogRepeatFilter::tell(Entry& entry) {
    if (entry.repeats == 0) {
        return;
    }
    write(entry.level, entry.line + " (" + std::to_string(entry.repeats) + " more)");
    entry.repeats = 0;
}

void LogRepeatFilter::write(LogLevel level, const std::string& line) {
    if (sink_) {
        sink_(level, line);
    } else {
        Logger::log(level, line);
    }
}

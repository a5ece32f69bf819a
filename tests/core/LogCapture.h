#pragma once

#include "core/Logger.h"

#include <string>
#include <vector>

// Captures the log lines of every level (through the web log) while it lives;
// the one way tests read what was logged.
class LogCapture {
public:
    struct Line {
        int level;
        std::string message;  // without the clock and the level label
    };

    LogCapture() {
        // Busy tests log far more than the web log keeps at debug level.
        Logger::setWebLogCapacity(1 << 20);
        Logger::clearWebLog();
        Logger::setConsole(false, 5);
        Logger::openFile("/dev/null", 5);  // makes debug lines count without printing them
    }
    ~LogCapture() {
        Logger::close();
        Logger::clearWebLog();
        Logger::setWebLogCapacity(1000);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line logged so far, oldest first.
    std::vector<Line> entries() const {
        std::vector<Line> out;
        for (const WebLogEntry& entry : Logger::webLogEntries()) {
            // "<date> <time>  <label padded to 9><message>"
            out.push_back(Line{entry.level, entry.line.substr(entry.line.find("  ") + 2 + 9)});
        }
        return out;
    }
    // The messages logged so far, oldest first.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (auto& line : entries()) out.push_back(std::move(line.message));
        return out;
    }
    size_t count(const std::string& message) const {
        size_t n = 0;
        for (const auto& line : lines()) n += line == message;
        return n;
    }
};

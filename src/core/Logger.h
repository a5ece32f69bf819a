#pragma once

#include "core/Mutex.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

// The levels of the log's lines. A configured level is a number from 0
// (nothing) to 5 (everything): the lines at or below it are written.
enum class LogLevel : int { Error = 1, Warning = 2, Notice = 3, Info = 4, Debug = 5 };

// One entry of the in-memory log that the web page reads page by page.
struct WebLogEntry {
    uint32_t index;
    std::string line;
    int level;
};

// The one log of the process: console, optional log file and the web log of the
// last lines. Safe from every thread; its mutex is the innermost lock of the
// program, so nothing else is ever locked while it is held.
class Logger {
public:
    static void log(int level, const std::string& message);
    static void log(LogLevel level, const std::string& message) { log(static_cast<int>(level), message); }
    static void setConsole(bool on, int level);
    static void openFile(const std::string& path, int level);
    static void close();

    // Read without the mutex: a hint to skip building debug text nobody takes.
    static bool isDebugEnabled();

    // The web log's entries newer than `since`, oldest first; the first line of
    // the process (index 0, the banner) is never newer than anything.
    static std::vector<WebLogEntry> webLogSince(uint32_t since);
    // Every entry the web log holds, oldest first.
    static std::vector<WebLogEntry> webLogEntries();
    // The number of entries the web log holds, and the index the next line takes.
    static size_t webLogSize();
    static uint32_t nextWebLogIndex();
    // How many entries the web log keeps (1000; tests that log much keep more).
    static void setWebLogCapacity(int capacity);
    // Empties the web log and starts its indexes again at 0: at the very end of
    // the process, and between tests.
    static void clearWebLog();

    // The formatted line without the clock, for tests: "<date> <time>  <label><message>".
    static std::string formatLine(int level, const std::string& message, int64_t unixMicroseconds);

private:
    // The innermost lock of the program.
    static Mutex mutex_;
    static std::deque<WebLogEntry> webLog_ GUARDED_BY(mutex_);  // newest first
    static int webLogCapacity_ GUARDED_BY(mutex_);
    static uint32_t nextIndex_ GUARDED_BY(mutex_);
    static std::ofstream fileStream_ GUARDED_BY(mutex_);
    // Atomic because isDebugEnabled reads them without the mutex.
    static std::atomic<bool> consoleEnabled_;
    static std::atomic<int> consoleLevel_;
    static std::atomic<bool> fileEnabled_;
    static std::atomic<int> fileLevel_;
};

inline void logError(const std::string& message) {
    Logger::log(LogLevel::Error, message);
}

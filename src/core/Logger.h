#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>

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

    // Appends one row per web log entry newer than `since`, oldest first.
    static void webLogSince(boost::property_tree::ptree& array, uint32_t since);
    static void webLogEntryToJson(const WebLogEntry& entry, boost::property_tree::ptree& row);

    // Empties the web log at the very end of the process.
    static void clearWebLog();

    // The formatted line without the clock, for tests: "<date> <time>  <label><message>".
    static std::string formatLine(int level, const std::string& message, int64_t unixMicroseconds);

    static std::deque<WebLogEntry> webLog;  // newest first
    static int webLogCapacity;
    static int webLogCount;
    // Atomic because isDebugEnabled reads them without the mutex.
    static std::atomic<bool> consoleEnabled;
    static std::atomic<int> consoleLevel;
    static std::atomic<bool> fileEnabled;
    static std::atomic<int> fileLevel;
    static std::mutex mutex;
    static uint32_t nextIndex;

private:
    static std::ofstream fileStream;
};

inline void logError(const std::string& message) {
    Logger::log(LogLevel::Error, message);
}

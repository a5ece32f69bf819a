#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>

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

inline void logError(const std::string& message) { Logger::log(1, message); }

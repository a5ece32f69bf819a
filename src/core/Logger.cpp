#include "core/Logger.h"

#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

std::deque<WebLogEntry> Logger::webLog;
int Logger::webLogCapacity = 1000;
int Logger::webLogCount = 0;
std::atomic<bool> Logger::consoleEnabled{false};
std::atomic<int> Logger::consoleLevel{5};
std::atomic<bool> Logger::fileEnabled{false};
std::atomic<int> Logger::fileLevel{5};
std::mutex Logger::mutex;
uint32_t Logger::nextIndex = 0;
std::ofstream Logger::fileStream;

namespace {

const char* levelLabel(int level) {
    switch (level) {
    case 1:
        return "ERROR    ";
    case 2:
        return "WARNING  ";
    case 3:
        return "NOTICE   ";
    case 4:
        return "INFO     ";
    case 5:
        return "DEBUG    ";
    default:
        return "";
    }
}

int64_t nowMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string Logger::formatLine(int level, const std::string& message, int64_t unixMicroseconds) {
    std::time_t seconds = static_cast<std::time_t>(unixMicroseconds / 1000000);
    int64_t micros = unixMicroseconds % 1000000;
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
    std::tm local{};
    char stamp[40];
    if (localtime_r(&seconds, &local) == nullptr) {
        // A clock the C library cannot convert still gives a readable line.
        std::snprintf(stamp, sizeof stamp, "0000-00-00 00:00:00.000");
    } else {
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(micros / 1000));
    }
    std::string line;
    line.reserve(40 + message.size());
    line += stamp;
    line += "  ";
    line += levelLabel(level);
    line += message;
    return line;
}

void Logger::log(int level, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex);
    std::string line = formatLine(level, message, nowMicroseconds());
    const uint32_t index = nextIndex++;
    if (level <= consoleLevel) {
        if (webLogCapacity != 0) {
            if (webLogCount >= webLogCapacity) {
                webLog.pop_back();
                --webLogCount;
            }
            webLog.push_front(WebLogEntry{index, line, level});
            ++webLogCount;
        }
        if (consoleEnabled) {
            std::cout << line << '\n' << std::flush;
        }
    }
    if (fileEnabled && level <= fileLevel) {
        fileStream << line << '\n' << std::flush;
    }
}

void Logger::setConsole(bool on, int level) {
    std::lock_guard<std::mutex> lock(mutex);
    consoleEnabled = on;
    consoleLevel = level;
}

void Logger::openFile(const std::string& path, int level) {
    std::lock_guard<std::mutex> lock(mutex);
    if (fileStream.is_open()) {
        fileStream.close();
    }
    fileStream.clear();
    fileStream.open(path, std::ios::out | std::ios::app);
    if (fileStream.is_open()) {
        fileEnabled = true;
        fileLevel = level;
    } else {
        std::cerr << "Can't open logfile " << path << '\n';
        fileEnabled = false;
    }
}

void Logger::close() {
    std::lock_guard<std::mutex> lock(mutex);
    consoleEnabled = false;
    if (fileEnabled) {
        fileStream.close();
        if (fileStream.fail()) {
            std::cerr << "Can't close Logger::fileStream" << '\n';
        }
    }
    fileEnabled = false;
}

bool Logger::isDebugEnabled() {
    constexpr int kDebug = static_cast<int>(LogLevel::Debug);
    return (consoleEnabled && consoleLevel >= kDebug) || (fileEnabled && fileLevel >= kDebug);
}

void Logger::webLogSince(boost::property_tree::ptree& array, uint32_t since) {
    std::lock_guard<std::mutex> lock(mutex);
    // An index from an earlier run of the program is larger than any of ours.
    const uint32_t from = since > nextIndex ? 0 : since;
    for (auto it = webLog.rbegin(); it != webLog.rend(); ++it) {
        if (it->index > from) {
            boost::property_tree::ptree row;
            webLogEntryToJson(*it, row);
            array.push_back(std::make_pair(std::string(), row));
        }
    }
}

void Logger::webLogEntryToJson(const WebLogEntry& entry, boost::property_tree::ptree& row) {
    boost::property_tree::ptree value;
    value.put_value(std::to_string(entry.index));
    row.push_back(std::make_pair(std::string(), value));
    value.put_value(std::to_string(entry.level));
    row.push_back(std::make_pair(std::string(), value));
    value.put_value(entry.line);
    row.push_back(std::make_pair(std::string(), value));
}

void Logger::clearWebLog() {
    std::lock_guard<std::mutex> lock(mutex);
    webLog.clear();
    webLogCount = 0;
}

/*
 * Writes each log line under one static mutex. log stamps the message with local time and a level
 * label, gives it the next index, and sends it to the web log and stdout when it passes the
 * console level. It also sends it to the append-mode file when it passes the file level. The web
 * log is a deque kept newest first and trimmed at its back; readers copy it out oldest first.
 */
#include "core/Logger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

Mutex Logger::mutex_;
std::deque<WebLogEntry> Logger::webLog_;
int Logger::webLogCapacity_ = 1000;
uint32_t Logger::nextIndex_ = 0;
std::ofstream Logger::fileStream_;
std::atomic<bool> Logger::consoleEnabled_{false};
std::atomic<int> Logger::consoleLevel_{5};
std::atomic<bool> Logger::fileEnabled_{false};
std::atomic<int> Logger::fileLevel_{5};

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
        // Levels outside 1 to 5 get no label, so the message follows the stamp directly.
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
    // Division truncates toward zero, so times before the epoch leave a negative remainder; e.g.
    // -1500000 µs gives -1 s and -500000, corrected to -2 s and 500000.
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
        // Only milliseconds are shown: the microseconds are truncated, not rounded.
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
    MutexLock lock(mutex_);
    std::string line = formatLine(level, message, nowMicroseconds());
    // Every call takes an index, even one that reaches no output, so the web log's indexes can
    // have gaps.
    const uint32_t index = nextIndex_++;
    // The web log follows the console level even while console output is off.
    if (level <= consoleLevel_) {
        if (webLogCapacity_ != 0) {
            // A loop rather than one pop: the capacity may have been lowered since the last line.
            // A capacity of 0 keeps nothing.
            while (webLog_.size() >= size_t(webLogCapacity_)) {
                webLog_.pop_back();
            }
            webLog_.push_front(WebLogEntry{index, line, level});
        }
        if (consoleEnabled_) {
            std::cout << line << '\n' << std::flush;
        }
    }
    if (fileEnabled_ && level <= fileLevel_) {
        fileStream_ << line << '\n' << std::flush;
    }
}

void Logger::setConsole(bool on, int level) {
    MutexLock lock(mutex_);
    consoleEnabled_ = on;
    consoleLevel_ = level;
}

void Logger::openFile(const std::string& path, int level) {
    MutexLock lock(mutex_);
    if (fileStream_.is_open()) {
        fileStream_.close();
    }
    fileStream_.clear();
    fileStream_.open(path, std::ios::out | std::ios::app);
    if (fileStream_.is_open()) {
        fileEnabled_ = true;
        fileLevel_ = level;
    } else {
        // On failure only file output is turned off; console and web log go on.
        std::cerr << "Can't open logfile " << path << '\n';
        fileEnabled_ = false;
    }
}

void Logger::close() {
    MutexLock lock(mutex_);
    consoleEnabled_ = false;
    if (fileEnabled_) {
        fileStream_.close();
        if (fileStream_.fail()) {
            std::cerr << "Can't close Logger::fileStream" << '\n';
        }
    }
    fileEnabled_ = false;
}

bool Logger::isDebugEnabled() {
    constexpr int kDebug = static_cast<int>(LogLevel::Debug);
    // Debug is level 5, so this is true only when an enabled output is set to 5 or more.
    return (consoleEnabled_ && consoleLevel_ >= kDebug) || (fileEnabled_ && fileLevel_ >= kDebug);
}

std::vector<WebLogEntry> Logger::webLogSince(uint32_t since) {
    MutexLock lock(mutex_);
    // An index from an earlier run of the program is larger than any of ours.
    const uint32_t from = since > nextIndex_ ? 0 : since;
    std::vector<WebLogEntry> entries;
    for (auto it = webLog_.rbegin(); it != webLog_.rend(); ++it) {
        // Only indexes strictly above `from` are returned; e.g. since 5 with entries 3 to 8 gives
        // 6, 7, 8.
        if (it->index > from) entries.push_back(*it);
    }
    return entries;
}

std::vector<WebLogEntry> Logger::webLogEntries() {
    MutexLock lock(mutex_);
    return std::vector<WebLogEntry>(webLog_.rbegin(), webLog_.rend());
}

size_t Logger::webLogSize() {
    MutexLock lock(mutex_);
    return webLog_.size();
}

uint32_t Logger::nextWebLogIndex() {
    MutexLock lock(mutex_);
    return nextIndex_;
}

void Logger::setWebLogCapacity(int capacity) {
    MutexLock lock(mutex_);
    webLogCapacity_ = capacity;
    // A negative capacity empties the web log here.
    while (webLog_.size() > size_t(std::max(capacity, 0))) {
        webLog_.pop_back();
    }
}

void Logger::clearWebLog() {
    MutexLock lock(mutex_);
    webLog_.clear();
    // With indexes restarted, a client's larger index from before is treated as from an earlier
    // run by webLogSince.
    nextIndex_ = 0;
}

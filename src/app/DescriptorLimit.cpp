/*
 * Raises the soft limit on open descriptors to the hard limit, logs the outcome, and returns the
 * soft limit now in force, or 0 when it cannot be read.
 */
#include "app/DescriptorLimit.h"

#include "core/Logger.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// RLIM_INFINITY is written as "unlimited" rather than as its numeric value.
std::string limitText(rlim_t value) {
    return value == RLIM_INFINITY ? std::string("unlimited") : std::to_string(value);
}

}  // namespace

uint64_t raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        Logger::log(LogLevel::Warning, std::string("Descriptor limit unknown: ") + std::strerror(errno));
        return 0;
    }
    // When the limits are already equal, including both unlimited, nothing can be raised, so
    // setrlimit is skipped.
    if (limit.rlim_cur == limit.rlim_max) {
        Logger::log(LogLevel::Debug, "Descriptor limit " + limitText(limit.rlim_cur));
        return limit.rlim_cur;
    }
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    // If setrlimit fails, the old soft limit still holds, so that value is returned.
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        Logger::log(LogLevel::Warning, "Descriptor limit stays at " + limitText(before) + ": " + std::strerror(errno));
        return before;
    }
    Logger::log(LogLevel::Debug,
                "Descriptor limit raised from " + limitText(before) + " to " + limitText(limit.rlim_cur));
    return limit.rlim_cur;
}

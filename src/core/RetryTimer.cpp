/*
 * Logs a connector's retry wait at Info level as its name, the announcement text and the number of
 * seconds.
 */
#include "core/RetryTimer.h"

#include "core/Logger.h"

RetryTimer::RetryTimer(boost::asio::io_context& ioContext, std::chrono::milliseconds second, const char* announcement)
    : timer_(ioContext), second_(second), announcement_(announcement) {}

void RetryTimer::announce(const std::string& name, uint32_t seconds) const {
    Logger::log(LogLevel::Info, name + announcement_ + std::to_string(seconds) + " seconds");
}

/*
 * Works out the wait before a TCP client's next reconnect, with jitter drawn from one random
 * source seeded once per process.
 */
#include "routing/TcpClient.h"

#include <random>

namespace {

constexpr uint32_t kLongestReconnectDelay = 600;
constexpr uint32_t kJitterSpan = 20;

std::minstd_rand& jitterSource() {
    static std::minstd_rand source{std::random_device{}()};
    return source;
}

}  // namespace

uint32_t nextReconnectDelay(uint32_t delay) {
    uint32_t next = delay * 2;
    if (next > kLongestReconnectDelay) {
        next = kLongestReconnectDelay;
    }
    // For a delay of 10: doubled to 20, minus 10, plus 0 to 19, gives 10 to 29.
    next = next - kFirstReconnectDelay + jitterSource()() % kJitterSpan;
    return next < kFirstReconnectDelay ? kFirstReconnectDelay : next;
}

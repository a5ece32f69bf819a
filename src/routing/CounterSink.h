#pragma once

#include <cstdint>

// Where the hub counts what it does for the statistics: the statistics hub of
// the web side implements it; without a web side there is none.
class CounterSink {
public:
    // The counters the hub adds to, by their numbers in the statistics.
    static constexpr int32_t kModeAcMessages = 1;  // "MODEAC_MSG": 2-byte frames that did not decode
    static constexpr int32_t kOutputBytes = 6;     // "OUTPUT_BYTES": bytes handed to the outputs

    // Called on the main thread, and for output bytes from other threads too.
    virtual void addCounter(int32_t id, uint64_t amount) = 0;

protected:
    ~CounterSink() = default;
};

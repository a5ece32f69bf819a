#include "routing/GlobesTable.h"

#include "codec/ModesData.h"

#include <vector>

namespace {

// A busy aircraft's line is about this long; enough room saves regrowing the text.
constexpr size_t kTypicalLineBytes = 256;

}  // namespace

GlobesTable::GlobesTable(WallClock clock) : clock_(std::move(clock)) {}

GlobesTable::~GlobesTable() {
    MutexLock lock(mutex_);
    records_.clear();
}

void GlobesTable::update(const boost::shared_ptr<ModesData>& data) {
    MutexLock lock(mutex_);
    expire(uint32_t(data->receiveTime));
    records_[data->address].update(*data);
}

std::string GlobesTable::dump(const std::string& stationId) {
    const uint32_t now = unixSeconds(clock_());
    // Copied under the lock and written outside it, so that a large table
    // never holds up the main thread's updates for the length of the text.
    std::vector<GlobesAircraft> snapshot;
    {
        MutexLock lock(mutex_);
        expire(now);
        snapshot.reserve(records_.size());
        for (const auto& entry : records_) {
            snapshot.push_back(entry.second);
        }
    }
    std::string text;
    text.reserve(snapshot.size() * kTypicalLineBytes);
    for (const GlobesAircraft& aircraft : snapshot) {
        aircraft.writeLine(now, stationId, text);
    }
    return text;
}

size_t GlobesTable::size() {
    MutexLock lock(mutex_);
    return records_.size();
}

void GlobesTable::expire(uint32_t second) {
    if (second == lastExpirySecond_) {
        return;
    }
    lastExpirySecond_ = second;
    for (auto it = records_.begin(); it != records_.end();) {
        if (it->second.age(second) >= GlobesAircraft::kExpirySeconds) {
            it = records_.erase(it);
        } else {
            ++it;
        }
    }
}

#include "routing/GlobesTable.h"

#include "codec/ModesData.h"

#include <algorithm>
#include <utility>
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
    auto [record, inserted] = records_.tryEmplace(data->address, nullptr);
    if (inserted) *record = std::make_unique<GlobesAircraft>();
    (*record)->update(*data);
}

// Without the lock: the slots move only as the table grows, which happens in
// update on this same thread; the server's expiry only empties slots.
void GlobesTable::prefetch(uint32_t address) NO_THREAD_SAFETY_ANALYSIS {
    records_.prefetch(address);
}

std::string GlobesTable::dump(const std::string& stationId) {
    const uint32_t now = unixSeconds(clock_());
    // Copied under the lock and written outside it, so that a large table
    // never holds up the main thread's updates for the length of the text.
    std::vector<GlobesAircraft> snapshot;
    std::vector<std::pair<uint32_t, size_t>> order;  // address, place in the snapshot
    {
        MutexLock lock(mutex_);
        expire(now);
        snapshot.reserve(records_.size());
        order.reserve(records_.size());
        records_.forEach([&](uint32_t address, const std::unique_ptr<GlobesAircraft>& record) {
            order.emplace_back(address, snapshot.size());
            snapshot.push_back(*record);
        });
    }
    // In ascending address order, as the table has always been written; the
    // small pairs are sorted, not the records.
    std::sort(order.begin(), order.end());
    std::string text;
    text.reserve(snapshot.size() * kTypicalLineBytes);
    for (const auto& [address, place] : order) {
        snapshot[place].writeLine(now, stationId, text);
    }
    return text;
}

size_t GlobesTable::size() {
    MutexLock lock(mutex_);
    return records_.size();
}

void GlobesTable::expire(uint32_t second) {
    // The receive time of the messages and the clock of the table's server
    // may differ by a second.
    if (!expirySecond_.advance(second)) {
        return;
    }
    records_.eraseIf([second](uint32_t, const std::unique_ptr<GlobesAircraft>& record) {
        return record->age(second) >= GlobesAircraft::kExpirySeconds;
    });
}

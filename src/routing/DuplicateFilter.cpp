#include "routing/DuplicateFilter.h"

#include "codec/ModesData.h"
#include "routing/ReceiveTime.h"

bool DuplicateFilter::check(const ModesData& data) {
    if (threshold_ == 0) {
        return true;
    }
    const uint32_t t = uint32_t(data.receiveTime);
    // The purge walks every record, so it runs at most once per second.
    if (purgeSecond_.advance(t)) {
        purge(t);
    }
    // Extended squitters carry their address in the clear under checked parity.
    if (data.df == 17 || data.df == 18 || data.df == 19) {
        return true;
    }

    auto inserted = records_.try_emplace(data.address);
    SameDBRecord& record = inserted.first->second;
    if (inserted.second) {
        record.firstSeen = t;
    }
    ++record.messageCount;
    record.lastSeen = t;
    if (data.has(FieldSquawk)) {
        record.squawk = data.squawk;
        record.hasSquawk = true;
    }
    if (data.has(FieldCallsign)) {
        record.callsign = data.callsign;
        record.hasCallsign = true;
    }

    const auto neighbour = records_.find(data.address ^ 1);
    if (neighbour == records_.end()) {
        return true;
    }
    const SameDBRecord& other = neighbour->second;
    const bool sameCallsign = record.hasCallsign && other.hasCallsign && record.callsign == other.callsign;
    const bool sameSquawk = record.hasSquawk && other.hasSquawk && record.squawk == other.squawk;
    if (sameCallsign || sameSquawk) {
        return record.messageCount > other.messageCount;
    }
    return true;
}

void DuplicateFilter::purge(uint32_t now) {
    for (auto it = records_.begin(); it != records_.end();) {
        const SameDBRecord& record = it->second;
        const bool rare = now - record.firstSeen > kAgeWindow && record.messageCount < threshold_;
        // Either way round: a record stamped far ahead of the clock (it was
        // set back) would otherwise stay until the clock caught up.
        const int64_t idle = secondsBetween(record.lastSeen, now);
        if (rare || idle > kIdleLimit || -idle > kIdleLimit) {
            it = records_.erase(it);
        } else {
            ++it;
        }
    }
}

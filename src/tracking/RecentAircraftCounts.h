#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

// The aircraft of the table by the second of their last message and by class,
// so the aircraft heard within the last seconds are counted by looking at
// those seconds alone, never at every aircraft.
class RecentAircraftCounts {
public:
    enum class Class : uint8_t { None, ModeS, Adsb, Mlat };

    // Where one aircraft is counted; kept beside the aircraft.
    struct Mark {
        uint32_t second = 0;
        Class kind = Class::None;
    };

    struct Counts {
        int modeS = 0;
        int adsb = 0;
        int mlat = 0;
    };

    // Counts the aircraft of `mark` at `second` as `kind` from now on (None:
    // not at all) and updates the mark.
    void move(Mark& mark, uint32_t second, Class kind);
    void remove(Mark& mark) { move(mark, 0, Class::None); }
    void clear() { perSecond_.clear(); }

    // The aircraft whose last message is at most `seconds` before `now`, or
    // after it (a clock stepped back), in the modulo-2^32 time of messages.
    Counts within(uint32_t now, uint32_t seconds) const;

private:
    using Row = std::array<int, 3>;  // Mode S, ADS-B, MLAT
    void add(const Row& row, Counts& counts) const;

    // Only seconds at which some aircraft is counted.
    std::map<uint32_t, Row> perSecond_;
};

#pragma once

#include "core/WallClock.h"

#include <cstdint>

// The statistics count in local seconds: Unix seconds plus the UTC offset taken
// once when the statistics start. Daylight-saving changes while the program
// runs are not followed.

constexpr int64_t kSecondsPerDay = 86400;

// The clock's time in Unix seconds.
int64_t unixSecondsOf(const WallClock& clock);

// Local time minus UTC at `unixSeconds`, in whole seconds, from the C run time.
int32_t localUtcOffset(int64_t unixSeconds);

// Local midnight at or before `localSeconds`.
int64_t dayStartOf(int64_t localSeconds);

// Local midnight of the 1st of the month holding `localSeconds`, and the number
// of days of that month (Gregorian).
void monthOf(int64_t localSeconds, int64_t& monthStart, int& days);

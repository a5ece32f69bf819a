/*
 * Converts between Unix seconds, a fixed local offset and calendar days with integer arithmetic.
 * Apart from one offset lookup, the day and month boundaries of the statistics do not rest on the
 * C library. Days and civil dates convert through March-based years grouped in 400-year eras, and
 * floorDiv keeps negative times on the right day.
 */
#include "tracking/LocalTime.h"

#include <ctime>

namespace {

int64_t floorDiv(int64_t a, int64_t b) {
    // Rounds toward minus infinity. floorDiv(-1, 86400) is -1 where plain division gives 0, so one
    // second before the epoch's midnight stays in the previous day.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Days since 1970-01-01 to a civil date and back, proleptic Gregorian.
void civilFromDays(int64_t days, int64_t& year, int& month, int& day) {
    // Counting from 1 March of year 0 puts the leap day at the end of each shifted year. An era is
    // 400 Gregorian years of 146097 days.
    days += 719468;
    const int64_t era = floorDiv(days, 146097);
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months here start with March as 0. For example, dayOfYear 0 gives 1 March, and 306 gives 1
    // January of the next calendar year.
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

int64_t daysFromCivil(int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = floorDiv(year, 400);
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int daysInMonth(int64_t year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

int64_t unixSecondsOf(const WallClock& clock) {
    return std::chrono::duration_cast<std::chrono::seconds>(clock().time_since_epoch()).count();
}

int32_t localUtcOffset(int64_t unixSeconds) {
    const std::time_t t = std::time_t(unixSeconds);
    std::tm local{};
    std::tm utc{};
    // If either conversion fails, the offset is taken as 0, that is, UTC.
    if (!localtime_r(&t, &local) || !gmtime_r(&t, &utc)) {
        return 0;
    }
    // Both broken-down times read as if they were UTC; their difference is the offset.
    const int64_t localDays = daysFromCivil(int64_t(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday);
    const int64_t utcDays = daysFromCivil(int64_t(utc.tm_year) + 1900, utc.tm_mon + 1, utc.tm_mday);
    const int64_t localSeconds = localDays * kSecondsPerDay + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const int64_t utcSeconds = utcDays * kSecondsPerDay + utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec;
    return int32_t(localSeconds - utcSeconds);
}

int64_t dayStartOf(int64_t localSeconds) {
    return floorDiv(localSeconds, kSecondsPerDay) * kSecondsPerDay;
}

void monthOf(int64_t localSeconds, int64_t& monthStart, int& days) {
    int64_t year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(floorDiv(localSeconds, kSecondsPerDay), year, month, day);
    monthStart = daysFromCivil(year, month, 1) * kSecondsPerDay;
    days = daysInMonth(year, month);
}

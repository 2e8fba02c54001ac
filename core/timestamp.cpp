/*
 * Turns a clock value into fixed-width UTC text by splitting it into whole days and milliseconds
 * within the day, then finding the calendar date with integer arithmetic alone. No time zone or
 * locale takes part. Both helpers round towards earlier times, so moments before 1970 work too.
 */
#include "core/timestamp.h"

#include <cstdio>
#include <cstdlib>

namespace corvane::board {

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian), after H. Hinnant's algorithm.
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    // Moves day zero to 0000-03-01, which puts the leap day at the end of each counted year.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March: day 0 gives doy 306, mp 10 and d 1, so m becomes 1 and the year
    // goes from 1969 to 1970.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

long long floorDiv(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

std::string formatTimestamp(TimePoint time) {
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    // Plain division would leave a negative rest before 1970. Here -1 ms becomes day -1 with rest
    // 86399999.
    const long long days = floorDiv(ms, 86400000LL);
    long long rest = ms - days * 86400000LL;  // milliseconds into the day, 0..86399999
    long long y = 0;
    unsigned mo = 0, d = 0;
    civilFromDays(days, y, mo, d);
    const int hh = static_cast<int>(rest / 3600000);
    rest %= 3600000;
    const int mm = static_cast<int>(rest / 60000);
    rest %= 60000;
    const int ss = static_cast<int>(rest / 1000);
    const int mss = static_cast<int>(rest % 1000);
    char buf[48];
    if (y >= 0 && y <= 9999) {
        std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ", y, mo, d, hh, mm, ss, mss);
    } else {
        std::snprintf(buf, sizeof buf, "%c%06lld-%02u-%02uT%02d:%02d:%02d.%03dZ", y < 0 ? '-' : '+', std::llabs(y), mo, d, hh, mm,
                      ss, mss);
    }
    return buf;
}

std::string timestampOf(const Now& now) {
    if (const auto* text = std::get_if<std::string>(&now)) return *text;
    if (const auto* time = std::get_if<TimePoint>(&now)) return formatTimestamp(*time);
    return formatTimestamp(std::chrono::system_clock::now());
}

}  // namespace corvane::board

/*
 * Turns a count of seconds since 1970 into "YYYY/MM/DD hh:mm:ss" text, and a calendar day back
 * into seconds, using std::chrono's civil calendar. Each ClockText rebuilds its cached date only
 * when the day number changes.
 */
#include "clock_text.h"

#include <chrono>

namespace {

// Value must be below 100 to give two decimal digits.
void twoDigits(char* at, unsigned value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

std::int64_t secondsAt(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    return static_cast<std::int64_t>(date.time_since_epoch().count()) * 86400;
}

void ClockText::append(std::string& out, std::int64_t seconds) {
    const std::int64_t day = seconds / 86400;
    // Example: 90061 seconds give day 1 and 3661 seconds into it, written as 1970/01/02 01:01:01.
    const auto inDay = static_cast<unsigned>(seconds % 86400);
    if (day != cachedDay) {
        using namespace std::chrono;
        const year_month_day ymd{sys_days{days{day}}};
        const auto y = static_cast<unsigned>(static_cast<int>(ymd.year()));
        twoDigits(date, y / 100);
        twoDigits(date + 2, y % 100);
        date[4] = '/';
        twoDigits(date + 5, static_cast<unsigned>(ymd.month()));
        date[7] = '/';
        twoDigits(date + 8, static_cast<unsigned>(ymd.day()));
        date[10] = ' ';
        cachedDay = day;
    }
    char time[8];
    twoDigits(time, inDay / 3600);
    time[2] = ':';
    twoDigits(time + 3, inDay / 60 % 60);
    time[5] = ':';
    twoDigits(time + 6, inDay % 60);
    out.append(date, sizeof date);
    out.append(time, sizeof time);
}

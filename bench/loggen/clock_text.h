#pragma once

#include <cstdint>
#include <string>

// Writes "YYYY/MM/DD hh:mm:ss" for a count of seconds since 1970-01-01 00:00:00. The date part
// is worked out once per day and kept, since consecutive lines nearly always share it.
struct ClockText {
    std::int64_t cachedDay = -1;
    char date[11] = {};

    void append(std::string& out, std::int64_t seconds);
};

// Seconds since 1970 of 00:00:00 on the given day.
std::int64_t secondsAt(int year, unsigned month, unsigned day);

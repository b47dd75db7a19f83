// SPDX-License-Identifier: GPL-3.0-or-later
#include "value/Day.h"

#include <cstdio>

namespace zelminor {

// Converts between calendar dates and day numbers by plain arithmetic, and reads and writes their
// text. Both conversions count years from March, which puts the leap day last, in eras of 400
// years or 146097 days. Parsing checks the shape, then the digits, the calendar and the time, and
// only then computes a day.
Day daysFromCivil(int y, int m, int d) {
    // Howard Hinnant's days_from_civil.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first: y = -1 gives era -1
    // and yoe 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 counts as year 1969 with era 4 and doe 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int>(doe) - 719468;
}

void civilFromDays(Day z, int& year, int& month, int& day) {
    z += 719468;
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March year before, so they add one back.
    year = static_cast<int>(yoe) + era * 400 + (month <= 2);
}

CivilDate civilOf(Day day) {
    CivilDate c;
    civilFromDays(day, c.year, c.month, c.day);
    return c;
}

std::string dayText(Day days) {
    int y, m, d;
    civilFromDays(days, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

namespace {

bool digitsAt(std::string_view s, std::size_t at, std::size_t n, int& value) {
    if (at + n > s.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// " hh:mm" or " hh:mm:ss" from `at` to the end (or nothing at all).
bool timeRest(std::string_view s, std::size_t at) {
    if (at == s.size()) return true;
    int h, m, sec;
    // The length test comes before s[at + 3] is read; digitsAt checks its own bounds.
    if (s[at] != ' ' || !digitsAt(s, at + 1, 2, h) || s.size() < at + 6 || s[at + 3] != ':' ||
        !digitsAt(s, at + 4, 2, m) || h > 23 || m > 59)
        return false;
    if (s.size() == at + 6) return true;
    return s.size() == at + 9 && s[at + 6] == ':' && digitsAt(s, at + 7, 2, sec) && sec <= 60;
}

bool validDate(int y, int m, int d) {
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month's range is tested before it indexes kDays; February passes with 29 here and the
    // leap rule below decides.
    if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return !(m == 2 && d == 29 && !leap);
}

}  // namespace

std::optional<Day> parseDay(std::string_view s) {
    int y, m, d;
    if (s.size() >= 10 && s[2] == '.' && s[5] == '.') {
        if (!digitsAt(s, 0, 2, d) || !digitsAt(s, 3, 2, m) || !digitsAt(s, 6, 4, y)) return std::nullopt;
    } else if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
        if (!digitsAt(s, 0, 4, y) || !digitsAt(s, 5, 2, m) || !digitsAt(s, 8, 2, d)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!validDate(y, m, d) || !timeRest(s, 10)) return std::nullopt;
    return daysFromCivil(y, m, d);
}

std::optional<Day> parseIsoDay(std::string_view s) {
    // parseDay would also take a time after the date, so the exact length shuts that out.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    return parseDay(s);
}

}  // namespace zelminor

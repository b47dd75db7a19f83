// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Days: the calendar's dates as one number, and the one reading of the
// report's date forms.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelminor {

// Days since 1970-01-01.
using Day = std::int32_t;

struct CivilDate {
    int year = 0, month = 0, day = 0;
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

Day daysFromCivil(int year, int month, int day);
void civilFromDays(Day days, int& year, int& month, int& day);
inline Day dayOf(CivilDate date) { return daysFromCivil(date.year, date.month, date.day); }
CivilDate civilOf(Day day);

// The day of "dd.mm.yyyy", "dd.mm.yyyy hh:mm", "yyyy-mm-dd" or
// "yyyy-mm-dd hh:mm:ss" (seconds optional in both), years 1900 to 9999;
// nullopt for all else.
std::optional<Day> parseDay(std::string_view text);

// The day of exactly "yyyy-mm-dd", read as parseDay reads it: the form a
// period's bounds and the command line's dates take.
std::optional<Day> parseIsoDay(std::string_view text);

std::string dayText(Day days);  // YYYY-MM-DD

}  // namespace zelminor

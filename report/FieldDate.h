// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dates as the date fields hold them: YYYY-MM-DD.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "value/Day.h"

namespace zelminor {

// YYYY-MM-DD from the date's year, month and day, whatever the locale.
std::string DateToFieldText(CivilDate date);

// Reads a field text: "-" become ".", parts 2.1.0 are joined as day.month.year
// and read by the German short-date rules (spaces allowed, one trailing ".",
// two numbers take today's year, one- or two-digit years in the 50-year
// window around today). Throws dateError with the rebuilt text.
CivilDate FieldTextToDate(std::string_view text, CivilDate today);

// Today by the local clock.
CivilDate localToday(std::chrono::system_clock::time_point now);

// Unix seconds of local midnight of the day, by the system's time-zone rules.
std::int64_t localMidnightUnixStamp(CivilDate day);

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A report's period: the days it speaks for.
#include <cstdint>
#include <optional>

#include "value/Day.h"

namespace zelminor {

struct Period {
    std::optional<Day> start, end;  // either unknown: the period holds no day
    bool holds(std::optional<std::int64_t> day) const { return day && start && end && *day >= *start && *day <= *end; }
};

// The last day of a network's period: the download's own day where the
// network's report runs until the download whatever was asked, else the
// end asked for. The download day comes from the run's one clock. A day or
// its text alike: the run has the end field's text, which it sends as typed.
template <class DayOrText>
constexpr DayOrText periodEnd(bool endsOnDownloadDay, DayOrText requestedEnd, DayOrText downloadDay) {
    return endsOnDownloadDay ? downloadDay : requestedEnd;
}

}  // namespace zelminor

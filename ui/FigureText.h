// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Figures of the history's tabs as a German reader takes them in: counts
// with a "." between groups of three digits, dates as day.month.year,
// shares with a decimal comma. The same text on every desktop, whatever its
// locale.
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

#include "history/merge/Merge.h"

namespace zelminor {

// 1000000 as "1.000.000", -1234 as "-1.234".
QString countText(std::int64_t value);

// A count with its sign: "+1.234", "-5", "0".
QString signedCountText(std::int64_t value);

// Days since 1970-01-01 as "01.11.2026".
QString dateText(std::int32_t day);

// "2026-11-01" (or "2026-11-01T…") as "01.11.2026"; any other text unchanged.
QString dateText(std::string_view iso);

// An ISO time stamp "2026-11-27T08:15:00+01:00" as "27.11.2026 08:15"; any
// other text unchanged.
QString stampText(std::string_view iso);

// A share as "12,3 %"; none (nothing to take a share of) as "–".
QString percentText(std::optional<double> share);

// "1.000.000 neu (34,50 €) · 5 freigegeben (20,00 €) · 2 storniert (7,50 €) ·
// 1 Betrag geändert · 0 entfallen".
QString changeCountsText(const ChangeCounts& counts);

}  // namespace zelminor

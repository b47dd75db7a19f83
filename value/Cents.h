// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Amounts as exact integer cents, and the German text of amounts and counts.
#include <cstdint>
#include <string>

namespace zelminor {

using Cents = std::int64_t;

// "1.234,50 €": amounts for people, always German, whatever the locale.
std::string euroText(Cents cents);

// "1.000.000": counts for people, grouped by thousands the German way,
// whatever the locale.
std::string groupedCount(std::int64_t count);

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Amounts as exact integer cents, and the German text of amounts and counts.
#include <cstdint>
#include <string>
#include <string_view>

namespace zelminor {

using Cents = std::int64_t;
// Sums of cents that no 64 bits hold (the totals of any report).
__extension__ using WideCents = __int128;

// "1.234,50 €": amounts for people, always German, whatever the locale.
std::string euroText(Cents cents);
// "1.234,56": any sum of cents without its currency, always German.
std::string centsText(WideCents cents);
// The same in another currency: "1.234,50 USD" ("EUR" and none as "€").
std::string moneyText(Cents cents, std::string_view currency);

// "1.000.000": counts for people, grouped by thousands the German way,
// whatever the locale.
std::string groupedCount(std::int64_t count);

}  // namespace zelminor

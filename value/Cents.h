// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Amounts as exact integer cents.
#include <cstdint>
#include <string>

namespace zelminor {

using Cents = std::int64_t;

// "1.234,50 €": amounts for people, always German, whatever the locale.
std::string euroText(Cents cents);

}  // namespace zelminor

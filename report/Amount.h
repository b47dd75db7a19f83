// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Amounts as the user's regional settings write them ("12,50").
#include <string>
#include <string_view>

namespace zelminor {

struct RegionalSettings {
    std::string decimalSeparator = ",";  // UTF-8, usually one character

    // The process locale's LC_NUMERIC separator; German conventions where the
    // locale is C or POSIX (no regional settings chosen).
    static RegionalSettings fromProcessLocale();
};

// The whole text as a number: optional spaces, sign, digits with at most one
// decimal separator (a lone separator reads 0), optional exponent, optional
// spaces. Anything else throws floatError(text).
double parseAmount(std::string_view text, const RegionalSettings& regional);

// General format, 15 significant digits (rounded to 18 first, then half up to
// 15), no trailing zeros, plain notation for decimal exponents -3 .. 15,
// otherwise mantissa + "E" + exponent: 1234,5 · 0,3 · 1E20 · 1E-5 · 0,0001.
std::string formatAmount(double value, const RegionalSettings& regional);

}  // namespace zelminor

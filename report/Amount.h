// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Amounts as the user's regional settings write them ("12,50").
#include <cstdint>
#include <optional>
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

// An amount exactly as its text says. Most are whole cents that fit in 64
// bits (inCents); the rest are sign × digits × 10^exponent, the digits
// without leading or trailing zeros, none for zero.
struct ExactAmount {
    bool inCents = false;
    std::int64_t cents = 0;
    bool negative = false;
    std::string digits;
    std::int64_t exponent = 0;  // of the last digit
};

// The texts parseAmount reads, read exactly: false where parseAmount throws.
// Where parseAmount reads a value too small for a double as 0, so does this.
bool tryReadAmount(std::string_view text, const RegionalSettings& regional, ExactAmount& amount);
// The same, throwing floatError(text) where parseAmount does.
ExactAmount readAmount(std::string_view text, const RegionalSettings& regional);

// The amount in cents, rounded half away from zero where it has more than
// two decimals (then `rounded`); nullopt where the cents pass 64 bits.
std::optional<std::int64_t> roundedCents(const ExactAmount& amount, bool& rounded);

// General format, 15 significant digits (rounded to 18 first, then half up to
// 15), no trailing zeros, plain notation for decimal exponents -3 .. 15,
// otherwise mantissa + "E" + exponent: 1234,5 · 0,3 · 1E20 · 1E-5 · 0,0001.
std::string formatAmount(double value, const RegionalSettings& regional);
// The same for the exact decimal (-1)^negative × digits × 10^exponent
// (digits without leading zeros; empty for zero): rounded half up to 18
// significant digits first, then half up to 15.
std::string formatDecimal(bool negative, std::string_view digits, std::int64_t exponent,
                          const RegionalSettings& regional);

}  // namespace zelminor

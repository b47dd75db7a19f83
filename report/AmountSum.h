// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Money added up exactly as the cells say it, whatever their digits: the
// usual amounts as whole cents in 128 bits, the others (more decimals, long
// digits, exponents) as decimal digits of any length.
#include <cstdint>
#include <string>
#include <vector>

#include "report/Amount.h"

namespace zelminor {

class AmountSum {
public:
    void add(const ExactAmount& amount);
    void add(const AmountSum& other);
    // Written by formatAmount's rule, as the exact sum's digits.
    std::string text(const RegionalSettings& regional) const;

private:
    // Digits in limbs of nine, least significant first: limbs[i] counts
    // units of 10^(9 × (base + i)). A limb may exceed 10^9 - 1 until carry().
    struct Magnitude {
        std::vector<std::uint64_t> limbs;
        std::int64_t base = 0;
        std::uint32_t uncarried = 0;  // additions since the last carry

        void add(std::string_view digits, std::int64_t exponent);
        void add(const Magnitude& other);
        void lowerBase(std::int64_t newBase);
        void carry();
    };

    __extension__ using Cents = __int128;
    Cents cents_ = 0;
    Magnitude positive_, negative_;
};

}  // namespace zelminor

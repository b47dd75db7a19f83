// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/AmountSum.h"

#include <algorithm>

namespace zelminor {

namespace {

// Adds amounts without rounding and turns the total into text. Whole-cent amounts go into one
// signed counter; the others go by sign into two magnitudes of base 10^9 limbs, so adding never
// has to subtract. Only text() brings the three together: it puts the cents into a copy of the
// matching magnitude, takes the smaller from the larger and hands the digits to formatDecimal,
// where rounding first happens. Carries may stay pending between additions, so limbs must be
// carried before they are compared.
constexpr std::uint64_t kLimb = 1000000000;
constexpr std::uint64_t kDigitValue[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Floor division by 9 for negative exponents too.
std::int64_t limbOf(std::int64_t exponent) { return exponent >= 0 ? exponent / 9 : -((-exponent + 8) / 9); }

}  // namespace

void AmountSum::Magnitude::lowerBase(std::int64_t newBase) {
    // With no limbs there is nothing to shift, so the base may also move up here.
    if (limbs.empty()) {
        base = newBase;
        return;
    }
    if (newBase >= base) return;
    limbs.insert(limbs.begin(), static_cast<std::size_t>(base - newBase), 0);
    base = newBase;
}

// 12,345 arrives as "12345" with exponent -3: base -1, offset 6, so 345 lands in limbs[0] as
// 345000000 and 12 in limbs[1].
void AmountSum::Magnitude::add(std::string_view digits, std::int64_t exponent) {
    if (digits.empty()) return;
    lowerBase(limbOf(exponent));
    const std::int64_t offset = exponent - 9 * base;  // the last digit's place above the lowest limb's
    const auto top = static_cast<std::size_t>((offset + static_cast<std::int64_t>(digits.size()) - 1) / 9);
    // One limb more than the digits need leaves room for a carry.
    if (limbs.size() < top + 2) limbs.resize(top + 2, 0);
    for (std::size_t j = 0; j < digits.size(); ++j) {
        const auto place = static_cast<std::size_t>(offset) + j;
        limbs[place / 9] += static_cast<std::uint64_t>(digits[digits.size() - 1 - j] - '0') * kDigitValue[place % 9];
    }
    // Each limb gained less than 10^9: far from overflowing until a carry.
    if (++uncarried == 1u << 30) carry();
}

// Carries at once, since both sides may bring pending sums and `uncarried` counts only this side's
// additions.
void AmountSum::Magnitude::add(const Magnitude& other) {
    if (other.limbs.empty()) return;
    lowerBase(other.base);
    const auto shift = static_cast<std::size_t>(other.base - base);
    if (limbs.size() < shift + other.limbs.size() + 1) limbs.resize(shift + other.limbs.size() + 1, 0);
    for (std::size_t i = 0; i < other.limbs.size(); ++i) limbs[shift + i] += other.limbs[i];
    carry();
}

void AmountSum::Magnitude::carry() {
    std::uint64_t c = 0;
    for (std::uint64_t& limb : limbs) {
        limb += c;
        c = limb / kLimb;
        limb %= kLimb;
    }
    // A pending top limb can carry out more than 10^9, hence a loop.
    while (c) {
        limbs.push_back(c % kLimb);
        c /= kLimb;
    }
    uncarried = 0;
}

void AmountSum::add(const ExactAmount& amount) {
    if (amount.inCents) cents_ += amount.cents;
    else (amount.negative ? negative_ : positive_).add(amount.digits, amount.exponent);
}

void AmountSum::add(const AmountSum& other) {
    cents_ += other.cents_;
    positive_.add(other.positive_);
    negative_.add(other.negative_);
}

std::string AmountSum::text(const RegionalSettings& regional) const {
    const bool centsNegative = cents_ < 0;
    std::string centDigits;
    for (auto v = centsNegative ? -cents_ : cents_; v; v /= 10) centDigits.push_back(static_cast<char>('0' + v % 10));
    std::reverse(centDigits.begin(), centDigits.end());
    if (positive_.limbs.empty() && negative_.limbs.empty()) {
        const std::size_t last = centDigits.find_last_not_of('0');
        if (last == std::string::npos) return "0";
        // 1250 cents become "125" with exponent -1.
        const auto zeros = static_cast<std::int64_t>(centDigits.size() - 1 - last);
        centDigits.erase(last + 1);
        return formatDecimal(centsNegative, centDigits, zeros - 2, regional);
    }

    Magnitude plus = positive_, minus = negative_;
    (centsNegative ? minus : plus).add(centDigits, -2);
    plus.carry();
    minus.carry();
    // An empty magnitude's base means nothing, so the other's is taken.
    const std::int64_t base = std::min(plus.limbs.empty() ? minus.base : plus.base,
                                       minus.limbs.empty() ? plus.base : minus.base);
    plus.lowerBase(base);
    minus.lowerBase(base);
    plus.base = minus.base = base;
    const std::size_t size = std::max(plus.limbs.size(), minus.limbs.size());
    plus.limbs.resize(size, 0);
    minus.limbs.resize(size, 0);
    bool negative = false;
    // Carried limbs are all below 10^9, so the highest differing one decides; equal sides leave
    // zero.
    for (std::size_t i = size; i-- > 0;)
        if (plus.limbs[i] != minus.limbs[i]) {
            negative = plus.limbs[i] < minus.limbs[i];
            break;
        }
    Magnitude& larger = negative ? minus : plus;
    const Magnitude& smaller = negative ? plus : minus;
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint64_t take = smaller.limbs[i] + borrow;
        // Must be settled before the limb is overwritten; no borrow is left at the end, as the
        // larger side is reduced.
        borrow = larger.limbs[i] < take;
        larger.limbs[i] = larger.limbs[i] + (borrow ? kLimb : 0) - take;
    }

    std::string digits;
    for (std::size_t i = size; i-- > 0;) {
        const std::string limb = std::to_string(larger.limbs[i]);
        // Limbs below the first written one need their leading zeros: 12 then 5 reads 12000000005.
        if (!digits.empty()) digits.append(9 - limb.size(), '0');
        if (!digits.empty() || larger.limbs[i] != 0) digits += limb;
    }
    const std::size_t last = digits.find_last_not_of('0');
    if (last == std::string::npos) return "0";
    const auto zeros = static_cast<std::int64_t>(digits.size() - 1 - last);
    digits.erase(last + 1);
    return formatDecimal(negative, digits, 9 * base + zeros, regional);
}

}  // namespace zelminor

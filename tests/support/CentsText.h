// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A sum of whole cents as the totals write it, by plain integer arithmetic:
// 15 significant digits, half up, decimal comma, no trailing zeros. Only for
// sums below 10^15 euros, which stay in plain notation.
#include <cstdint>
#include <string>

namespace zelminor::test {

inline std::string centsAsTotal(std::int64_t cents) {
    const bool negative = cents < 0;
    std::string digits = std::to_string(negative ? -cents : cents);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    std::size_t whole = digits.size() - 2;  // digits before the comma
    if (digits.size() - (digits[0] == '0' ? 1 : 0) > 15) {
        const bool up = digits[15] >= '5';
        digits.resize(15);
        for (std::size_t k = 15; up && k-- > 0;) {
            if (digits[k] != '9') {
                ++digits[k];
                break;
            }
            digits[k] = '0';
            if (k == 0) digits.insert(0, "1"), ++whole;
        }
        digits.resize(std::max(digits.size(), whole), '0');
    }
    std::string out = digits.substr(0, whole);
    std::string fraction = digits.substr(whole);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (out == "0" && fraction.empty()) return "0";
    if (!fraction.empty()) out += "," + fraction;
    return (negative ? "-" : "") + out;
}

}  // namespace zelminor::test

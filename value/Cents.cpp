// SPDX-License-Identifier: GPL-3.0-or-later
#include "value/Cents.h"

namespace zelminor {

std::string euroText(Cents cents) {
    const bool negative = cents < 0;
    std::uint64_t v = negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    // Backwards from the cents: "€ 05,432.1-" reversed.
    char buf[48];
    char* p = buf + sizeof buf;
    for (const char c : {'\xAC', '\x82', '\xE2', ' '}) *--p = c;
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
    *--p = ',';
    int digits = 0;
    do {
        if (digits > 0 && digits % 3 == 0) *--p = '.';
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
        ++digits;
    } while (v);
    if (negative) *--p = '-';
    return std::string(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

std::string groupedCount(std::int64_t count) {
    std::uint64_t v = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    char buf[32];
    char* p = buf + sizeof buf;
    int digits = 0;
    do {
        if (digits > 0 && digits % 3 == 0) *--p = '.';
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
        ++digits;
    } while (v);
    if (count < 0) *--p = '-';
    return std::string(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

}  // namespace zelminor

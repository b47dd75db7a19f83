// SPDX-License-Identifier: GPL-3.0-or-later
#include "value/Cents.h"

namespace zelminor {

namespace {

// Turns integer cents and counts into German text by filling a stack buffer from its end, since
// the digits come off lowest first. The sign is split off beforehand and the minus written last,
// so it lands in front. groupedDigits writes the whole part for 64-bit and 128-bit values alike.
std::uint64_t magnitude(std::int64_t v) {
    // Unsigned subtraction wraps, so the lowest int64 gives 9223372036854775808, where negating v
    // itself would overflow.
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// Writes v's digits grouped by "." backwards, ending before `end`; returns the first.
template <typename Unsigned>
char* groupedDigits(Unsigned v, char* end) {
    int digits = 0;
    // The body runs once even for zero, so 5 cents become "0,05" with a digit before the comma.
    do {
        if (digits > 0 && digits % 3 == 0) *--end = '.';
        *--end = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
        ++digits;
    } while (v);
    return end;
}

}  // namespace

std::string euroText(Cents cents) {
    const std::uint64_t v = magnitude(cents);
    // Backwards from the cents: "€ 05,432.1-" reversed.
    char buf[48];
    char* p = buf + sizeof buf;
    // The three UTF-8 bytes of the euro sign go in last byte first, to read E2 82 AC forwards.
    for (const char c : {'\xAC', '\x82', '\xE2', ' '}) *--p = c;
    *--p = static_cast<char>('0' + v % 10);
    *--p = static_cast<char>('0' + v / 10 % 10);
    *--p = ',';
    p = groupedDigits(v / 100, p);
    if (cents < 0) *--p = '-';
    return std::string(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

std::string groupedCount(std::int64_t count) {
    char buf[32];
    char* p = groupedDigits(magnitude(count), buf + sizeof buf);
    if (count < 0) *--p = '-';
    return std::string(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

std::string centsText(WideCents cents) {
    // Magnitude in an unsigned 128-bit value: the most negative one too.
    __extension__ using U = unsigned __int128;
    const U v = cents < 0 ? static_cast<U>(0) - static_cast<U>(cents) : static_cast<U>(cents);
    // The longest text takes 53 bytes: 37 digits, 12 dots, the comma, two cent digits and the
    // minus.
    char buf[64];
    char* p = buf + sizeof buf;
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    *--p = static_cast<char>('0' + static_cast<int>(v / 10 % 10));
    *--p = ',';
    p = groupedDigits(v / 100, p);
    if (cents < 0) *--p = '-';
    return std::string(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

std::string moneyText(Cents cents, std::string_view currency) {
    std::string text = euroText(cents);
    if (currency.empty() || currency == "EUR") return text;
    text.resize(text.size() - 3);  // "€" (its three bytes), after the space
    return text.append(currency);
}

}  // namespace zelminor

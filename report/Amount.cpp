// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/Amount.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "text/Error.h"

namespace zelminor {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The C locale, so strtod reads "." whatever setlocale the process did.
locale_t cLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

bool isCOrPosix(const char* name) {
    return std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 || std::strncmp(name, "C.", 2) == 0;
}

}  // namespace

RegionalSettings RegionalSettings::fromProcessLocale() {
    RegionalSettings settings;  // German conventions unless the user chose others
    // The user's choice as the environment states it, by the usual precedence.
    const char* name = nullptr;
    for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            name = v;
            break;
        }
    }
    if (!name || isCOrPosix(name)) return settings;
    const locale_t loc = newlocale(LC_NUMERIC_MASK, "", nullptr);
    if (loc == static_cast<locale_t>(nullptr)) return settings;
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    if (radix && *radix) settings.decimalSeparator = radix;
    freelocale(loc);
    return settings;
}

namespace {

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The usual amount, an optional "-", digits, optionally the one-character
// separator and more digits, with at most 15 digits in all: the digits as an
// integer are exact in a double, and so is the power of ten that divides
// them, so one division gives the correctly rounded value, the one the full
// conversion gives. False for everything else.
bool parseSimpleAmount(std::string_view text, char sep, double& value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    const bool negative = n > 0 && text[0] == '-';
    if (negative) ++i;
    std::uint64_t digits = 0;
    int count = 0, fraction = -1;  // fraction: digits after the separator, -1 before it
    for (; i < n; ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            digits = digits * 10 + static_cast<unsigned>(c - '0');
            if (++count > 15) return false;
            if (fraction >= 0) ++fraction;
        } else if (c == sep && fraction < 0) {
            fraction = 0;
        } else {
            return false;
        }
    }
    if (count == 0) return false;
    const double v = fraction > 0 ? static_cast<double>(digits) / kPowersOfTen[fraction] : static_cast<double>(digits);
    value = negative ? -v : v;
    return true;
}

}  // namespace

double parseAmount(std::string_view text, const RegionalSettings& regional) {
    double simple;
    if (regional.decimalSeparator.size() <= 1 &&
        parseSimpleAmount(text, regional.decimalSeparator.empty() ? ',' : regional.decimalSeparator[0], simple))
        return simple;
    const std::string_view sep = regional.decimalSeparator.empty() ? std::string_view(",")
                                                                   : std::string_view(regional.decimalSeparator);
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;

    // The number rebuilt in C syntax for the exact, locale-free conversion.
    std::string c;
    c.reserve(n + 2);
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') c.push_back('-');
        ++i;
    }
    std::size_t mantissaChars = 0;
    bool haveSeparator = false, haveDigit = false;
    for (;;) {
        if (i < n && isDigit(text[i])) {
            c.push_back(text[i++]);
            haveDigit = true;
            ++mantissaChars;
        } else if (!haveSeparator && text.substr(i).starts_with(sep)) {
            c.push_back('.');
            i += sep.size();
            haveSeparator = true;
            ++mantissaChars;
        } else {
            break;
        }
    }
    if (mantissaChars == 0) throw floatError(text);
    if (!haveDigit) c.push_back('0');  // a lone separator reads 0
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        c.push_back('e');
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            if (text[i] == '-') c.push_back('-');
            ++i;
        }
        const std::size_t digitsStart = i;
        while (i < n && isDigit(text[i])) c.push_back(text[i++]);
        if (i == digitsStart) c.push_back('0');  // no exponent digits count as 0
    }
    while (i < n && text[i] == ' ') ++i;
    if (i != n) throw floatError(text);

    double value = 0;
    const auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), value);
    if (ec == std::errc() && end == c.data() + c.size()) return value;
    // Out of range: tiny values round to zero or a subnormal, huge ones are
    // not amounts.
    value = strtod_l(c.c_str(), nullptr, cLocale());
    if (std::isinf(value)) throw floatError(text);
    return value;
}

namespace {

std::string_view separatorOf(const RegionalSettings& regional) {
    return regional.decimalSeparator.empty() ? std::string_view(",") : std::string_view(regional.decimalSeparator);
}

// Where a cell's digits stop: an optional sign, digits with at most one
// separator, an optional exponent (its value saturated far beyond any
// double's), spaces around. False for anything else.
struct AmountText {
    bool negative = false;
    std::string_view whole, fraction;  // the mantissa's digits before and after the separator
    std::int64_t exponent = 0;
};

constexpr std::int64_t kExponentLimit = std::int64_t{1} << 50;

bool splitAmount(std::string_view text, std::string_view sep, AmountText& out) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) out.negative = text[i++] == '-';
    const std::size_t wholeStart = i;
    while (i < n && isDigit(text[i])) ++i;
    out.whole = text.substr(wholeStart, i - wholeStart);
    bool haveSeparator = false;
    if (text.substr(i).starts_with(sep)) {
        haveSeparator = true;
        i += sep.size();
        const std::size_t fractionStart = i;
        while (i < n && isDigit(text[i])) ++i;
        out.fraction = text.substr(fractionStart, i - fractionStart);
    }
    if (out.whole.empty() && out.fraction.empty() && !haveSeparator) return false;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        std::int64_t e = 0;
        for (; i < n && isDigit(text[i]); ++i) e = std::min(kExponentLimit, e * 10 + (text[i] - '0'));
        out.exponent = negativeExponent ? -e : e;
    }
    while (i < n && text[i] == ' ') ++i;
    return i == n;
}

// The double the old reading made of it: only asked for amounts whose size
// lies near the ends of a double's range, where that decides whether the
// amount reads at all (too large) or reads as 0 (too small).
double asDouble(const AmountText& a) {
    std::string c;
    if (a.negative) c.push_back('-');
    c.append(a.whole);
    if (a.whole.empty()) c.push_back('0');
    c.push_back('.');
    c.append(a.fraction);
    c.push_back('e');
    c.append(std::to_string(a.exponent));
    return strtod_l(c.c_str(), nullptr, cLocale());
}

constexpr std::int64_t kPowers64[] = {1,
                                      10,
                                      100,
                                      1000,
                                      10000,
                                      100000,
                                      1000000,
                                      10000000,
                                      100000000,
                                      1000000000,
                                      10000000000,
                                      100000000000,
                                      1000000000000,
                                      10000000000000,
                                      100000000000000,
                                      1000000000000000,
                                      10000000000000000,
                                      100000000000000000,
                                      1000000000000000000};

// The usual amount, "-", digits and at most two decimals, 16 digits at most:
// its cents fit in 64 bits.
bool readUsualCents(std::string_view text, char sep, std::int64_t& cents) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    const bool negative = n > 0 && text[0] == '-';
    if (negative) ++i;
    std::int64_t digits = 0;
    int count = 0, fraction = -1;
    for (; i < n; ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            digits = digits * 10 + (c - '0');
            if (++count > 16 || (fraction >= 0 && ++fraction > 2)) return false;
        } else if (c == sep && fraction < 0) {
            fraction = 0;
        } else {
            return false;
        }
    }
    if (count == 0) return false;
    digits *= kPowers64[2 - std::max(fraction, 0)];
    cents = negative ? -digits : digits;
    return true;
}

}  // namespace

bool tryReadAmount(std::string_view text, const RegionalSettings& regional, ExactAmount& amount) {
    amount = ExactAmount{};
    const std::string_view sep = separatorOf(regional);
    if (sep.size() == 1 && readUsualCents(text, sep[0], amount.cents)) {
        amount.inCents = true;
        return true;
    }
    AmountText a;
    if (!splitAmount(text, sep, a)) return false;
    std::string& digits = amount.digits;
    digits.reserve(a.whole.size() + a.fraction.size());
    digits.append(a.whole);
    digits.append(a.fraction);
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        amount.inCents = true;  // zero, whatever its exponent
        digits.clear();
        return true;
    }
    const std::size_t last = digits.find_last_not_of('0');
    std::int64_t exponent = a.exponent - static_cast<std::int64_t>(a.fraction.size()) +
                            static_cast<std::int64_t>(digits.size() - 1 - last);
    digits.erase(last + 1);
    digits.erase(0, first);
    const std::int64_t leading = exponent + static_cast<std::int64_t>(digits.size()) - 1;
    if (leading > 300 || leading < -300) {
        const double v = asDouble(a);
        if (std::isinf(v)) return false;
        if (v == 0) {
            amount.inCents = true;
            digits.clear();
            return true;
        }
    }
    amount.negative = a.negative;
    amount.exponent = exponent;
    if (exponent >= -2 && static_cast<std::int64_t>(digits.size()) + exponent + 2 <= 18) {
        std::int64_t cents = 0;
        for (const char c : digits) cents = cents * 10 + (c - '0');
        cents *= kPowers64[exponent + 2];
        amount.inCents = true;
        amount.cents = a.negative ? -cents : cents;
        amount.negative = false;
        amount.digits.clear();
        amount.exponent = 0;
    }
    return true;
}

ExactAmount readAmount(std::string_view text, const RegionalSettings& regional) {
    ExactAmount amount;
    if (!tryReadAmount(text, regional, amount)) throw floatError(text);
    return amount;
}

std::optional<std::int64_t> roundedCents(const ExactAmount& amount, bool& rounded) {
    rounded = false;
    if (amount.inCents) return amount.cents;
    const auto size = static_cast<std::int64_t>(amount.digits.size());
    std::int64_t kept = size + amount.exponent + 2;  // digits down to the cents
    if (kept > 18) return std::nullopt;
    std::uint64_t cents = 0;
    for (std::int64_t i = 0; i < std::min(kept, size); ++i)
        cents = cents * 10 + static_cast<std::uint64_t>(amount.digits[static_cast<std::size_t>(i)] - '0');
    if (kept > size) {
        cents *= static_cast<std::uint64_t>(kPowers64[kept - size]);
    } else {
        // Digits below the cent: never zeros, the reading dropped those.
        rounded = true;
        if (kept >= 0 && amount.digits[static_cast<std::size_t>(kept)] >= '5') ++cents;
    }
    const auto value = static_cast<std::int64_t>(cents);
    return amount.negative ? -value : value;
}

namespace {

// digits: at least 16 significant digits, the first not zero, the value
// 0.digits × 10^(exp10 + 1). Half up to 15 digits, then plain or with "E".
std::string writeGeneral(bool negative, std::string digits, std::int64_t exp10, std::string_view sep) {
    // Half up to 15 digits.
    const bool roundUp = digits[15] >= '5';
    digits.resize(15);
    if (roundUp) {
        int k = 14;
        while (k >= 0 && digits[static_cast<std::size_t>(k)] == '9') digits[static_cast<std::size_t>(k--)] = '0';
        if (k < 0) {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exp10;
        } else {
            ++digits[static_cast<std::size_t>(k)];
        }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out;
    if (negative) out.push_back('-');
    const std::int64_t n = exp10 + 1;  // value = 0.digits × 10^n
    if (n >= -3 && n <= 15) {
        if (n <= 0) {
            out += '0';
            out += sep;
            out.append(static_cast<std::size_t>(-n), '0');
            out += digits;
        } else if (digits.size() <= static_cast<std::size_t>(n)) {
            out += digits;
            out.append(static_cast<std::size_t>(n) - digits.size(), '0');
        } else {
            out.append(digits, 0, static_cast<std::size_t>(n));
            out += sep;
            out.append(digits, static_cast<std::size_t>(n));
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += sep;
            out.append(digits, 1);
        }
        out += 'E';
        out += std::to_string(exp10);
    }
    return out;
}

}  // namespace

std::string formatAmount(double value, const RegionalSettings& regional) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";

    // 18 significant digits, correctly rounded: d.ddddddddddddddddde±x.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 17);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t ePos = sci.find('e');
    std::string digits;
    digits.push_back(sci[0]);
    digits.append(sci.substr(2, ePos - 2));
    int exp10 = 0;
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+'), sci.data() + sci.size(), exp10);
    return writeGeneral(value < 0, std::move(digits), exp10, separatorOf(regional));
}

std::string formatDecimal(bool negative, std::string_view digits, std::int64_t exponent,
                          const RegionalSettings& regional) {
    if (digits.empty()) return "0";
    std::int64_t exp10 = exponent + static_cast<std::int64_t>(digits.size()) - 1;
    std::string d(digits.substr(0, 18));
    // Half up to 18 digits, as the value of a double is rounded to them.
    if (digits.size() > 18 && digits[18] >= '5') {
        int k = 17;
        while (k >= 0 && d[static_cast<std::size_t>(k)] == '9') d[static_cast<std::size_t>(k--)] = '0';
        if (k < 0) {
            d.insert(d.begin(), '1');
            d.pop_back();
            ++exp10;
        } else {
            ++d[static_cast<std::size_t>(k)];
        }
    }
    d.resize(18, '0');
    return writeGeneral(negative, std::move(d), exp10, separatorOf(regional));
}

}  // namespace zelminor

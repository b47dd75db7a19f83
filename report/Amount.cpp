// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/Amount.h"

#include <langinfo.h>
#include <locale.h>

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

std::string formatAmount(double value, const RegionalSettings& regional) {
    const std::string_view sep = regional.decimalSeparator.empty() ? std::string_view(",")
                                                                   : std::string_view(regional.decimalSeparator);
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
    if (value < 0) out.push_back('-');
    const int n = exp10 + 1;  // value = 0.digits × 10^n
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

}  // namespace zelminor

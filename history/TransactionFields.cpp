// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/TransactionFields.h"

#include <array>
#include <cstdlib>
#include <initializer_list>

namespace zelminor {

namespace {

// Turns the text cells of a downloaded report into typed values and back: which column holds which
// field, amounts as cents, dates as day numbers since 1970-01-01, status words as codes. The
// header row is matched to names first, without regard to case, and the network's own column
// numbers then fill gaps or overrule. Amounts and dates that can't be read come back as no value,
// so callers must handle that case. The functions keep no state between calls; the text functions
// at the end write days and cents out again.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive for ASCII and for the Latin-1 letters in UTF-8 (Ä/ä, Ö/ö, Ü/ü ...).
bool equalsFolded(std::string_view a, std::string_view b) {
    // Folding never changes the number of bytes, so texts of different length can't match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = asciiLower(a[i]), y = asciiLower(b[i]);
        // 0xC3 leads the UTF-8 letters folded here: "Ä" is C3 84 and "ä" C3 A4, 0x20 apart.
        // Looking at `a` alone is enough, as the bytes before were already found equal. 0x97 is
        // left out because × and ÷ are 0x20 apart too but are no letter pair.
        if (i > 0 && static_cast<unsigned char>(a[i - 1]) == 0xC3) {
            if (static_cast<unsigned char>(x) >= 0x80 && static_cast<unsigned char>(x) <= 0x9E && x != '\x97')
                x = static_cast<char>(x + 0x20);
            if (static_cast<unsigned char>(y) >= 0x80 && static_cast<unsigned char>(y) <= 0x9E && y != '\x97')
                y = static_cast<char>(y + 0x20);
        }
        if (x != y) return false;
    }
    return true;
}

// The result is a view into the same text and lives no longer than it. Only blanks and tabs go; a
// no-break space stays.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

using Names = std::initializer_list<std::string_view>;
// A field as a pointer to member, so that one loop can search for and fill in any of them.
struct Role {
    int TransactionColumns::*column;
    Names names;
};
// The order of the names is the preference: "Klickdatum" becomes the date only where neither
// "Datum" nor "Zeit" exists. Commission and revenue have no names here; their columns come from
// the network alone.
const Role kRoles[] = {
    {&TransactionColumns::number, {"Nummer", "Nr", "Transaktion", "ID", "Bestell-ID"}},
    {&TransactionColumns::status, {"Status"}},
    {&TransactionColumns::date, {"Datum", "Zeit", "Klickdatum"}},
    {&TransactionColumns::program, {"Programm", "Shop", "Partnerprogramm"}},
    {&TransactionColumns::subId, {"SubID", "Sub-ID", "Subid"}},
};
// Read only from a table whose header has a currency column: Superclix's
// "Klickdatum" stays the date's last name there and nothing else.
const Role kCurrencyRoles[] = {
    {&TransactionColumns::currency, {"Währung", "Currency"}},
    {&TransactionColumns::validatedAt, {"Validiert am", "Validierungsdatum"}},
    {&TransactionColumns::declineReason, {"Ablehnungsgrund"}},
    {&TransactionColumns::paid, {"Bezahlt"}},
    {&TransactionColumns::paymentId, {"Zahlungs-ID", "Zahlungsnummer"}},
    {&TransactionColumns::clickDate, {"Klickdatum"}},
};

}  // namespace

// Row 0 of the table is the header, and a negative column means not found. Names come first, then
// the fallbacks, then the fixed columns, so a later step may overrule an earlier one only where
// that is meant.
TransactionColumns findTransactionColumns(const ResultTable& table, const NetworkInfo& network) {
    // The stored fields, the one past the shown columns included.
    const int columns = network.shape.fields;
    TransactionColumns found;
    // By name: the names in their order of preference, each the first column that has it.
    const auto byName = [&](const Role& role) {
        // The outer loop runs over the names, so a better name further right wins over a lesser
        // one further left. A field found already is left as it is, which makes a second call for
        // the currency harmless.
        for (std::string_view name : role.names) {
            for (int c = 0; c < columns && found.*role.column < 0; ++c)
                if (equalsFolded(trimmed(table.cell(c, 0)), name)) found.*role.column = c;
            if (found.*role.column >= 0) break;
        }
    };
    for (const Role& role : kRoles) byName(role);
    byName(kCurrencyRoles[0]);
    if (found.currency >= 0)
        for (const Role& role : kCurrencyRoles) byName(role);
    // A fallback column whose header names another field belongs to that field and isn't taken.
    // This asks `found`, not `result`, so only names block a fallback, not a fallback given out
    // before.
    const auto named = [&](int column) {
        for (const Role& role : kRoles)
            if (found.*role.column == column) return true;
        return false;
    };
    TransactionColumns result = found;
    for (const Role& role : kRoles)
        if (result.*role.column < 0 && network.fallbackColumns.*role.column >= 0 &&
            !named(network.fallbackColumns.*role.column))
            result.*role.column = network.fallbackColumns.*role.column;
    // The columns the reports rely on hold whatever the header says.
    for (int TransactionColumns::*column :
         {&TransactionColumns::status, &TransactionColumns::commission, &TransactionColumns::revenue})
        if (network.fixedColumns.*column >= 0) result.*column = network.fixedColumns.*column;
    if (result.commission < 0) result.commission = network.fallbackColumns.commission;
    if (result.revenue < 0) result.revenue = network.fallbackColumns.revenue;
    return result;
}

// Reads an amount without rounding. With a decimal comma "-1.234,5 €" gives 1234 units and the one
// digit 5, which becomes 50 cents: -123450. "12,340" gives 1234, but "12,345" gives no value, and
// neither does a text without digits.
std::optional<std::int64_t> parseCents(std::string_view text, const RegionalSettings& regional) {
    const char dec = regional.decimalSeparator == "." ? '.' : ',';
    const char thousands = dec == '.' ? ',' : '.';
    bool negative = false, any = false;
    std::int64_t units = 0;
    int fraction = -1;  // digits after the decimal separator; -1 before it
    int cents = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            any = true;
            if (fraction < 0) {
                if (units > (INT64_MAX / 1000)) return std::nullopt;
                units = units * 10 + (c - '0');
            } else {
                ++fraction;
                if (fraction <= 2) cents = cents * 10 + (c - '0');
                else if (c != '0') return std::nullopt;  // a fraction of a cent: never guessed
            }
        } else if (c == dec && fraction < 0) {
            // A second decimal separator finds `fraction` at 0 or more, matches no branch and ends
            // in the refusal below.
            fraction = 0;
        } else if (c == thousands && fraction < 0 && any) {
        } else if (c == '-' && !any && !negative) {
            negative = true;
        } else if (c == '+' && !any && !negative) {
        } else if (c == ' ' || c == '\t') {
        } else if (text.substr(i, 2) == "\xC2\xA0") {
            ++i;  // no-break space
        } else if (text.substr(i, 3) == "\xE2\x82\xAC") {
            i += 2;  // €
        } else if (text.substr(i, 3) == "EUR") {
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    if (!any) return std::nullopt;
    // A single decimal digit means tenths: "0,5" is 50 cents.
    if (fraction == 1) cents *= 10;
    const std::int64_t value = units * 100 + cents;
    return negative ? -value : value;
}

// The exact reading goes first and may round, which it notes in `rounded`; parseCents is asked
// only when that reading fails.
CentsReading readCents(std::string_view text, const RegionalSettings& regional) {
    CentsReading reading;
    ExactAmount exact;
    if (tryReadAmount(text, regional, exact)) reading.cents = roundedCents(exact, reading.rounded);
    else reading.cents = parseCents(text, regional);
    return reading;
}

// Years are counted from March, so the leap day falls at the end of one. 1970-01-01 counts as
// month 10 of 1969: era 4, year 369 of it, day 306, together 719468, which the last subtraction
// turns into 0.
std::int32_t daysFromCivil(int y, int m, int d) {
    // Howard Hinnant's days_from_civil.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468;
}

// The inverse of daysFromCivil; the two must keep the same March year and the same offset. `mp` 0
// is March, so 10 and 11 are January and February of the next calendar year.
void civilFromDays(std::int32_t z, int& year, int& month, int& day) {
    z += 719468;
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe) + era * 400 + (month <= 2);
}

std::string dayText(std::int32_t days) {
    int y, m, d;
    civilFromDays(days, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

namespace {

// On false `value` may hold part of a number and must not be used.
bool digitsAt(std::string_view s, std::size_t at, std::size_t n, int& value) {
    if (at + n > s.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// " hh:mm" or " hh:mm:ss" from `at` to the end (or nothing at all).
bool timeRest(std::string_view s, std::size_t at) {
    if (at == s.size()) return true;
    int h, m, sec;
    // The length is tested before the fixed positions are read; the order of these conditions
    // matters.
    if (s[at] != ' ' || !digitsAt(s, at + 1, 2, h) || s.size() < at + 6 || s[at + 3] != ':' ||
        !digitsAt(s, at + 4, 2, m) || h > 23 || m > 59)
        return false;
    if (s.size() == at + 6) return true;
    return s.size() == at + 9 && s[at + 6] == ':' && digitsAt(s, at + 7, 2, sec) && sec <= 60;
}

// The month is checked before it serves as an index. February has 29 days in the table, and the
// last line takes the 29th away from common years: 1900 has none, 2000 has one.
bool validDate(int y, int m, int d) {
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return !(m == 2 && d == 29 && !leap);
}

}  // namespace

// Takes "31.01.2024" or "2024-01-31", both 19753, optionally with a time after one blank. The time
// must be valid but is dropped; other text after the date, or a "T" before the time, gives no
// value.
std::optional<std::int32_t> parseDay(std::string_view s) {
    int y, m, d;
    if (s.size() >= 10 && s[2] == '.' && s[5] == '.') {
        if (!digitsAt(s, 0, 2, d) || !digitsAt(s, 3, 2, m) || !digitsAt(s, 6, 4, y)) return std::nullopt;
    } else if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
        if (!digitsAt(s, 0, 4, y) || !digitsAt(s, 5, 2, m) || !digitsAt(s, 8, 2, d)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!validDate(y, m, d) || !timeRest(s, 10)) return std::nullopt;
    return daysFromCivil(y, m, d);
}

namespace {
// The index is the status code, and the CASE in Schema.cpp spells the same words for 0, 1 and 2:
// change them together.
constexpr std::string_view kStatusWords[] = {"freigegeben", "offen", "storniert"};
}

MappedStatus mapStatus(const StatusWords& words, std::string_view cell) {
    // The report's word is kept only where it differs from ours in any byte: "offen" leaves it
    // empty, "Offen" keeps it.
    const auto as = [&](std::uint8_t code) {
        return MappedStatus{code, cell == kStatusWords[code] ? std::string_view{} : cell};
    };
    for (std::uint8_t code = 0; code < 3; ++code)
        if (equalsFolded(cell, kStatusWords[code])) return as(code);
    // An unset word is skipped, or an empty cell would equal it.
    if (!words.approved.empty() && equalsFolded(cell, words.approved)) return as(kApproved);
    if (!words.open.empty() && equalsFolded(cell, words.open)) return as(kOpen);
    if (!words.cancelled.empty() && equalsFolded(cell, words.cancelled)) return as(kCancelled);
    if (words.otherIsCancelled) return as(kCancelled);
    return {kOtherStatus, cell};
}

std::string_view statusText(std::uint8_t code, std::string_view word) { return code < 3 ? kStatusWords[code] : word; }

std::string euroText(std::int64_t cents) {
    const bool negative = cents < 0;
    // Negating as unsigned also works for the smallest 64-bit value, whose positive counterpart
    // doesn't fit in a signed one.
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
    // Runs at least once, so 5 cents become "0,05 €"; -123456 becomes "-1.234,56 €".
    do {
        if (digits > 0 && digits % 3 == 0) *--p = '.';
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
        ++digits;
    } while (v);
    if (negative) *--p = '-';
    return std::string(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

// No currency counts as euros. For others the code replaces the sign: 500 with "USD" gives "5,00
// USD".
std::string moneyText(std::int64_t cents, std::string_view currency) {
    std::string text = euroText(cents);
    if (currency.empty() || currency == "EUR") return text;
    text.resize(text.size() - 3);  // "€" (its three bytes), after the space
    return text.append(currency);
}

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/merge/TransactionFields.h"

#include <array>
#include <cstdlib>
#include <initializer_list>

#include "text/AsciiCase.h"

namespace zelminor {

namespace {

// Case-insensitive for ASCII and for the Latin-1 letters in UTF-8 (Ä/ä, Ö/ö, Ü/ü ...).
bool equalsFolded(std::string_view a, std::string_view b) {
    // A capital and its small letter take the same number of bytes here, so texts of unequal size
    // can't match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = asciiLower(a[i]), y = asciiLower(b[i]);
        if (i > 0 && static_cast<unsigned char>(a[i - 1]) == 0xC3) {
            // After the lead byte 0xC3 the capitals are 0x80 to 0x9E, 0x20 below their small
            // letters: Ä is C3 84, ä is C3 A4. 0x97 is the multiplication sign, which would turn
            // into the division sign.
            if (static_cast<unsigned char>(x) >= 0x80 && static_cast<unsigned char>(x) <= 0x9E && x != '\x97')
                x = static_cast<char>(x + 0x20);
            if (static_cast<unsigned char>(y) >= 0x80 && static_cast<unsigned char>(y) <= 0x9E && y != '\x97')
                y = static_cast<char>(y + 0x20);
        }
        if (x != y) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

using Names = std::initializer_list<std::string_view>;
struct Role {
    int TransactionColumns::*column;
    Names names;
};
// Commission and revenue are not listed: no header name finds them, only the network's fixed or
// fallback columns. Preference goes before position, so "Nummer" wins over an "ID" that stands
// further left.
const Role kRoles[] = {
    {&TransactionColumns::number, {"Nummer", "Nr", "Transaktion", "ID", "Bestell-ID"}},
    {&TransactionColumns::status, {"Status"}},
    {&TransactionColumns::date, {"Datum", "Zeit", "Klickdatum"}},
    {&TransactionColumns::program, {"Programm", "Shop", "Partnerprogramm"}},
    {&TransactionColumns::subId, {"SubID", "Sub-ID", "Subid"}},
};

}  // namespace

TransactionColumns findTransactionColumns(const ResultTable& table, const NetworkInfo& network) {
    // The stored fields, the one past the shown columns included.
    const int columns = network.shape.fields;
    TransactionColumns found;
    // By name: the names in their order of preference, each the first column that has it.
    for (const Role& role : kRoles)
        for (std::string_view name : role.names) {
            for (int c = 0; c < columns && found.*role.column < 0; ++c)
                if (equalsFolded(trimmed(table.cell(c, 0)), name)) found.*role.column = c;
            if (found.*role.column >= 0) break;
        }
    // Asks found, not result, so only the header's own names block a fallback: if "Datum" names
    // column 3 and the number's fallback is 3, the number stays without a column.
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
    // Comes last, so that a fixed column wins. Unlike the roles above, these two take their
    // fallback even where the header names that column as another role.
    if (result.commission < 0) result.commission = network.fallbackColumns.commission;
    if (result.revenue < 0) result.revenue = network.fallbackColumns.revenue;
    return result;
}

// Goes through the text once, gathering euros in units and up to two decimals in cents. With a
// decimal comma "-1.234,5" gives units 1234 and cents 5, which becomes 50, so the result is
// -123450.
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
                // The bound is tested after every digit, so units can't overflow however long the
                // text is.
                units = units * 10 + (c - '0');
                // At most ten digits of euros: the sums of a million rows still fit.
                if (units >= 10'000'000'000) return std::nullopt;
            } else {
                // Zeros past the second decimal pass: with a decimal comma "2,500" is 250 cents,
                // while "2,505" is refused.
                ++fraction;
                if (fraction <= 2) cents = cents * 10 + (c - '0');
                else if (c != '0') return std::nullopt;  // a fraction of a cent: never guessed
            }
        } else if (c == dec && fraction < 0) {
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
    // A lone sign or currency mark is no amount.
    if (!any) return std::nullopt;
    if (fraction == 1) cents *= 10;
    const std::int64_t value = units * 100 + cents;
    return negative ? -value : value;
}

constexpr std::int64_t kCentsBound = 1'000'000'000'000;  // ten billion euros

// parseCents gets only the texts tryReadAmount refuses, not those whose value is out of bounds.
// For the latter the reset clears rounded along with cents.
CentsReading readCents(std::string_view text, const RegionalSettings& regional) {
    CentsReading reading;
    ExactAmount exact;
    if (tryReadAmount(text, regional, exact)) {
        reading.cents = roundedCents(exact, reading.rounded);
        // parseCents' bound too: the sums of a million rows still fit.
        if (reading.cents && (*reading.cents >= kCentsBound || *reading.cents <= -kCentsBound)) reading = {};
    } else {
        // rounded stays false, as parseCents refuses a fraction of a cent instead of dropping it.
        reading.cents = parseCents(text, regional);
    }
    return reading;
}

MappedStatus mapStatus(const StatusWords& words, std::string_view cell) {
    // This comparison is exact, so a cell that matched only by folding keeps its own spelling in
    // word. word is a view of the cell's text and must not outlive it.
    const auto as = [&](std::uint8_t code) {
        return MappedStatus{code, cell == kStatusWords[code] ? std::string_view{} : cell};
    };
    for (std::uint8_t code = 0; code < kStatusCodes; ++code)
        if (equalsFolded(cell, kStatusWords[code])) return as(code);
    // A word that is not set is skipped, or an empty cell would match it.
    if (!words.approved.empty() && equalsFolded(cell, words.approved)) return as(kApproved);
    if (!words.open.empty() && equalsFolded(cell, words.open)) return as(kOpen);
    if (!words.cancelled.empty() && equalsFolded(cell, words.cancelled)) return as(kCancelled);
    // Takes whatever matched nothing above, even an empty cell.
    if (words.otherIsCancelled) return as(kCancelled);
    return {kOtherStatus, cell};
}

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading Awin's transactions (a JSON array of objects, the publisher API's
// "GET transactions (list)" answer) into the result table and the totals of
// each currency.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "report/ResultTable.h"
#include "text/Progress.h"
#include "value/Cents.h"

namespace zelminor {

// The table's columns, left to right: one row per transaction below a header row.
enum AwinColumn : int {
    kAwinNumber,         // "Nummer": id
    kAwinDate,           // "Datum": transactionDate, "YYYY-MM-DD hh:mm:ss"
    kAwinProgram,        // "Programm": advertiserId, then its name where the answer has one
    kAwinStatus,         // "Status": freigegeben, offen, storniert; "deleted" kept as it is
    kAwinCommission,     // "Provision": cents with the regional separator, two decimals ("-3,10")
    kAwinRevenue,        // "Umsatz": the same
    kAwinCurrency,       // "Währung": ISO 4217, of the commission
    kAwinSubId,          // "Sub-ID": clickRefs.clickRef
    kAwinClickDate,      // "Klickdatum": like "Datum"
    kAwinValidatedAt,    // "Validiert am": like "Datum", empty while pending
    kAwinDeclineReason,  // "Ablehnungsgrund"
    kAwinPaid,           // "Bezahlt": "ja", "nein", empty where the answer does not say
    kAwinPaymentId,      // "Zahlungs-ID": paymentId, empty where it is none (0)
    kAwinColumns
};

// Sums in whole cents of one currency, every one exact.
struct AwinCurrencyTotals {
    std::string currency;
    using Cents = WideCents;
    Cents commission = 0, approved = 0, open = 0, cancelled = 0, revenue = 0;
    std::uint64_t transactions = 0;
};

struct AwinReading {
    std::vector<AwinCurrencyTotals> totals;  // EUR first, then by code
    std::uint64_t transactions = 0;
    std::uint64_t roundedAmounts = 0;     // more than two decimals, rounded half away from zero
    std::uint64_t unreadableAmounts = 0;  // kept as their text; in no total
};

// One JSON number's text ("5", "-3.1", "1e2", "0.005") as cents, exactly
// from its digits: false where it is no number or the cents pass 64 bits.
// `rounded` where a fraction of a cent was rounded half away from zero.
bool jsonNumberCents(std::string_view text, std::int64_t& cents, bool& rounded);

// "1.234,56": cents for people, always German.
std::string germanCentsText(AwinCurrencyTotals::Cents cents);

// The file into the table: row count := 1 + transactions, the header in row 0,
// column count := kAwinColumns. Throws an Error in German where the file is
// not a JSON array of objects (the rows read so far stay in the table).
// Blocks of transactions are read on helper threads; progress hears of it
// (Phase::Importing, rows so far) and may cancel. `decimalSeparator` writes
// the amounts, so that the history reads them back as the totals do.
AwinReading importAwinFile(ResultTable& table, const std::filesystem::path& file, std::string_view decimalSeparator,
                           const ProgressObserver& progress = {});
// The same for a text in memory.
AwinReading importAwinText(ResultTable& table, std::string_view json, std::string_view decimalSeparator,
                           const ProgressObserver& progress = {});

namespace detail {
// Reads and blocks of this many bytes instead of 4 MiB, so that small inputs
// cross the borders of blocks anywhere.
void setAwinReadBytesForTesting(std::size_t bytes);
}  // namespace detail

}  // namespace zelminor

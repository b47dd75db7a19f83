// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A downloaded report into the history, in one SQLite transaction: the
// download, every transaction inserted or updated, and what changed since
// the account's downloads before it (new, status, amount, gone).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/CellsHash.h"
#include "history/Sqlite.h"
#include "report/Amount.h"
#include "report/Network.h"
#include "report/ResultTable.h"
#include "text/Progress.h"

namespace zelminor {

struct MergeInput {
    const NetworkInfo& network;
    std::string account;
    const ResultTable& table;
    int firstRow = 1;  // the report's transactions: rows firstRow .. endRow-1
    int endRow = 1;
    RegionalSettings regional{};
    std::optional<std::int32_t> periodStart, periodEnd;  // days; unknown: nothing is gone
    bool cutShort = false;                               // the report's text was cut: nothing is gone
    std::string startedAt;                               // ISO 8601 with offset
    // Asked for once, as late as can be, so that it may be computed meanwhile;
    // an empty one never matches another download's.
    std::function<std::string()> reportSha256;
    ProgressObserver progress{};
};

// A download's commission of its changes in one currency.
struct CurrencyCents {
    std::string currency;  // ISO 4217
    std::int64_t newCents = 0, approvedCents = 0, cancelledCents = 0, paidCents = 0;
    friend bool operator==(const CurrencyCents&, const CurrencyCents&) = default;
};

struct ChangeCounts {
    std::int64_t newCount = 0, newCents = 0;
    std::int64_t approvedCount = 0, approvedCents = 0;    // status changes to "freigegeben"
    std::int64_t cancelledCount = 0, cancelledCents = 0;  // status changes to "storniert"
    std::int64_t statusCount = 0;                         // every status change
    std::int64_t amountCount = 0, goneCount = 0;
    std::int64_t paidCount = 0, paidCents = 0;  // now reported as paid
    // Where the report names its currency: the commission per currency met,
    // euros first, then by code; the cents above are then the euros' alone, as
    // amounts of different currencies are never added.
    std::vector<CurrencyCents> currencies;
    bool any() const { return newCount || statusCount || amountCount || goneCount || paidCount; }
};

struct MergeResult {
    std::int64_t downloadId = 0;
    bool firstOfAccount = false;  // the start of this account's history
    std::int64_t rows = 0;
    std::int64_t unreadableAmounts = 0;  // stored as NULL
    std::int64_t roundedAmounts = 0;     // more decimals than cents, rounded to them
    ChangeCounts counts;
};

// Throws HistoryError (rolled back), or Cancelled when progress asks to stop.
MergeResult mergeReport(SqliteDb& db, const MergeInput& in);

// "12 neu (34,50 €) · 5 freigegeben (20,00 €) · 2 storniert (7,50 €) · 1 Betrag geändert · 0 entfallen";
// the short form ends after "storniert"; both end with " · 4 bezahlt (120,00 €)" where some were.
std::string changeSummaryLine(const ChangeCounts& counts, bool full = true);

// The commission of one kind of change, per currency where the counts have
// them: "34,50 €", "12,00 €, 5,00 USD" (one currency's amounts added, never two).
enum class ChangeSum { New, Approved, Cancelled, Paid };
std::string changeCentsText(const ChangeCounts& counts, ChangeSum which);

// ISO 8601 local time with its offset: 2024-01-31T14:20:05+01:00.
std::string isoLocalTime(std::int64_t unixSeconds);

// The SHA-256 of a file, as 64 hex digits.
std::string fileSha256(const std::string& path);

}  // namespace zelminor

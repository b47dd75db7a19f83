// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The history's merge (history/merge/): a downloaded report into the history,
// in one SQLite transaction: the download, every transaction inserted or
// updated, and what changed since the account's downloads before it (new,
// status, amount, gone). The rules are how a report's cells read
// (TransactionFields.h) and the walk that compares them with the stored
// rows (Merge.cpp).
//
// Others include this header and TransactionFields.h only. What makes a
// million rows quick is the merge's own: the keys and their hashes
// (TransactionKeys.h), the fingerprints of the cells (CellsHash.h,
// HashMix.h), the stored rows read in ranges of hashes (StoredRows.h) and
// the report's rows parsed in blocks (ParsedRows.h, BlockStream.h,
// BlockTexts.h), on helper threads. It writes through history/store/; below
// it, report/ and text/ (and OpenSSL for the SHA-256).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "history/store/ChangeQueries.h"
#include "history/store/Sqlite.h"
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
// the short form ends after "storniert".
std::string changeSummaryLine(const ChangeCounts& counts, bool full = true);

// ISO 8601 local time with its offset: 2024-01-31T14:20:05+01:00.
std::string isoLocalTime(std::int64_t unixSeconds);

// The SHA-256 of a file, as 64 hex digits.
std::string fileSha256(const std::string& path);

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The history's step of a run: the report just shown into the data folder's
// history database. It never costs the user the report: whatever goes wrong
// here is told afterwards, and the report's files, table and summary stay
// as the report made them.
#include <filesystem>
#include <optional>
#include <string>

#include "history/merge/Merge.h"
#include "report/ReportContext.h"

namespace zelminor {

struct HistoryOutcome {
    std::optional<MergeResult> merged;  // empty when the history could not be stored
    std::string error;                  // German, when it could not
    std::string notice;                 // German, when a damaged file was moved aside
};

struct HistoryRequest {
    const NetworkInfo& network;
    std::string account;
    int importedRows = 0;
    std::string periodStart, periodEnd;  // YYYY-MM-DD texts as the run had them
    std::int64_t startedAt = 0;          // Unix seconds
    bool cutShort = false;               // a NUL byte cut the report short: nothing is taken as gone
};

// Throws only Cancelled (the merge rolled back).
HistoryOutcome storeInHistory(const ReportContext& ctx, const HistoryRequest& request);

}  // namespace zelminor

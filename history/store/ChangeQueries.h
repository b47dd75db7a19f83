// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the "Änderungen" view reads: a network's downloads with their counts,
// and the changes one download found.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/store/Sqlite.h"

namespace zelminor {

// What a download changed, as the merge counts it and the download keeps it.
struct ChangeCounts {
    std::int64_t newCount = 0, newCents = 0;
    std::int64_t approvedCount = 0, approvedCents = 0;    // status changes to "freigegeben"
    std::int64_t cancelledCount = 0, cancelledCents = 0;  // status changes to "storniert"
    std::int64_t statusCount = 0;                         // every status change
    std::int64_t amountCount = 0, goneCount = 0;
    bool any() const { return newCount || statusCount || amountCount || goneCount; }
};

struct DownloadInfo {
    std::int64_t id = 0;
    std::string account, startedAt, finishedAt, periodStart, periodEnd;
    std::int64_t rows = 0;
    bool firstOfAccount = false;
    ChangeCounts counts;
    std::int64_t changes() const {
        return counts.newCount + counts.statusCount + counts.amountCount + counts.goneCount;
    }
};

// Newest first.
std::vector<DownloadInfo> listDownloads(SqliteDb& db, std::string_view networkKey);

struct ChangeRow {
    std::string number;
    std::optional<std::int32_t> day;
    std::string program;
    std::string kind;  // new, status, amount, gone
    std::optional<std::string> oldStatus, newStatus;
    std::optional<std::int64_t> oldCommission, newCommission;
};

// At most `limit` changes of the download.
std::vector<ChangeRow> changesOf(SqliteDb& db, std::int64_t downloadId, std::int64_t limit);

}  // namespace zelminor

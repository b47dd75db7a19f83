// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the "Änderungen" view reads: a network's downloads with their counts,
// and the changes one download found.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/Merge.h"
#include "history/Sqlite.h"

namespace zelminor {

struct DownloadInfo {
    std::int64_t id = 0;
    std::string account, startedAt, finishedAt, periodStart, periodEnd;
    std::int64_t rows = 0;
    bool firstOfAccount = false;
    ChangeCounts counts;
    std::int64_t changes() const {
        return counts.newCount + counts.statusCount + counts.amountCount + counts.goneCount + counts.paidCount;
    }
};

// Newest first.
std::vector<DownloadInfo> listDownloads(SqliteDb& db, std::string_view networkKey);

struct ChangeRow {
    std::string number;
    std::optional<std::int32_t> day;
    std::string program;
    std::string kind;  // new, status, amount, gone, paid
    std::optional<std::string> oldStatus, newStatus;
    std::optional<std::int64_t> oldCommission, newCommission;
};

// At most `limit` changes of the download.
std::vector<ChangeRow> changesOf(SqliteDb& db, std::int64_t downloadId, std::int64_t limit);

}  // namespace zelminor

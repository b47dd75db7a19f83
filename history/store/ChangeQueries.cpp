// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/store/ChangeQueries.h"

#include "value/ChangeKind.h"
#include "value/Status.h"

namespace zelminor {

// Reads a network's downloads and the changes of one download out of the database, as copies that
// no longer need the statement. The counts come as stored with each download and are not worked
// out again from its changes. A DownloadInfo's id is what changesOf takes to list the single
// changes. A key or id that matches nothing gives an empty list.
std::vector<DownloadInfo> listDownloads(SqliteDb& db, std::string_view networkKey) {
    Statement s = db.prepare(
        "SELECT d.id, d.account, d.started_at, d.finished_at, coalesce(d.period_start, ''), "
        "coalesce(d.period_end, ''), d.rows, d.id = a.first_download, d.new_count, d.new_commission_cents, "
        "d.approved_count, d.approved_commission_cents, d.cancelled_count, d.cancelled_commission_cents, "
        "d.status_count, d.amount_count, d.gone_count "
        "FROM downloads d JOIN accounts a ON a.id = d.account_id WHERE d.network = ?1 ORDER BY d.id DESC");
    s.bind(1, networkKey);
    std::vector<DownloadInfo> list;
    while (s.step()) {
        DownloadInfo d;
        d.id = s.integer(0);
        d.account = s.text(1);
        d.startedAt = s.text(2);
        d.finishedAt = s.text(3);
        d.periodStart = s.text(4);
        d.periodEnd = s.text(5);
        d.rows = s.integer(6);
        d.firstOfAccount = s.integer(7) != 0;
        // Filled by position in the order of ChangeCounts' members, columns 8 to 16. They share
        // one type, so a swapped pair would still compile.
        d.counts = {s.integer(8),  s.integer(9),  s.integer(10), s.integer(11), s.integer(12),
                    s.integer(13), s.integer(14), s.integer(15), s.integer(16)};
        list.push_back(std::move(d));
    }
    return list;
}

// Joins two sources: the download's entries in change_log and, if it is its account's first
// download, the transactions first stored by it, shown as new with their first status and
// commission. Both halves must keep the same column order, as the loop reads by position. The
// limit covers both together, and without an ORDER BY it does not settle which rows remain.
std::vector<ChangeRow> changesOf(SqliteDb& db, std::int64_t downloadId, std::int64_t limit) {
    Statement s = db.prepare(
        "SELECT coalesce(t.number, t.tx_key), t.day, coalesce(p.name, ''), c.kind, c.old_status, c.new_status, "
        "c.old_commission_cents, c.new_commission_cents "
        "FROM change_log c JOIN transactions t ON t.id = c.transaction_id "
        "LEFT JOIN programs p ON p.id = t.program_id WHERE c.download_id = ?1 "
        "UNION ALL "
        "SELECT coalesce(t.number, t.tx_key), t.day, coalesce(p.name, ''), '" +
        std::string(changeKindName(ChangeKind::New)) + "', NULL, " +
        statusTextSql("t.first_status", "t.first_status_word") +
        ", NULL, t.first_commission_cents "
        // The account first: left to itself SQLite scans every transaction
        // to find none for a download that began no history.
        "FROM accounts a CROSS JOIN transactions t ON t.account_id = a.id LEFT JOIN programs p ON p.id = t.program_id "
        "WHERE a.first_download = ?1 AND t.first_download = ?1 LIMIT ?2");
    s.bind(1, downloadId).bind(2, limit);
    std::vector<ChangeRow> rows;
    while (s.step()) {
        ChangeRow r;
        r.number = s.text(0);
        // A null day or status leaves its optional empty; the new rows of the second half have no
        // old status.
        if (!s.isNull(1)) r.day = static_cast<std::int32_t>(s.integer(1));
        r.program = s.text(2);
        r.kind = s.text(3);
        if (!s.isNull(4)) r.oldStatus = std::string(s.text(4));
        if (!s.isNull(5)) r.newStatus = std::string(s.text(5));
        r.oldCommission = s.optInteger(6);
        r.newCommission = s.optInteger(7);
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/Schema.h"

#include <iterator>
#include <string>

namespace zelminor {

namespace {

// The status words of the three codes; the report's own word for the rest.
#define ZM_STATUS_TEXT(code, word) \
    "CASE " code " WHEN 0 THEN 'freigegeben' WHEN 1 THEN 'offen' WHEN 2 THEN 'storniert' ELSE " word " END"

struct Migration {
    int version;
    const char* sql;
};

// Version 1: accounts, downloads, transactions as last seen, logged changes,
// and the two public views. Transactions are found by a hash of their key
// and the key, the order in which a merge sorts a report's rows and reads
// the stored ones.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE accounts(
  id INTEGER PRIMARY KEY,
  network TEXT NOT NULL,
  account TEXT NOT NULL,
  first_download INTEGER,
  latest_download INTEGER,
  UNIQUE(network, account));
CREATE TABLE programs(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE downloads(
  id INTEGER PRIMARY KEY,
  network TEXT NOT NULL,
  account TEXT NOT NULL,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  started_at TEXT NOT NULL,
  finished_at TEXT NOT NULL,
  period_start TEXT,
  period_end TEXT,
  rows INTEGER NOT NULL,
  report_sha256 TEXT NOT NULL,
  unreadable_amounts INTEGER NOT NULL DEFAULT 0);
CREATE INDEX downloads_by_account ON downloads(account_id, id);
CREATE TABLE transactions(
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  key_hash INTEGER NOT NULL,
  tx_key TEXT NOT NULL,
  number TEXT,
  status INTEGER NOT NULL,
  status_word TEXT,
  commission_cents INTEGER,
  revenue_cents INTEGER,
  day INTEGER,
  program_id INTEGER REFERENCES programs(id),
  sub_id TEXT,
  first_download INTEGER NOT NULL,
  last_seen INTEGER,
  last_changed_download INTEGER NOT NULL,
  gone_download INTEGER,
  first_status INTEGER NOT NULL,
  first_status_word TEXT,
  first_commission_cents INTEGER,
  first_revenue_cents INTEGER);
CREATE UNIQUE INDEX transactions_by_key ON transactions(account_id, key_hash, tx_key);
CREATE TABLE change_log(
  download_id INTEGER NOT NULL REFERENCES downloads(id),
  transaction_id INTEGER NOT NULL REFERENCES transactions(id),
  kind TEXT NOT NULL CHECK(kind IN ('new', 'status', 'amount', 'gone')),
  old_status TEXT,
  new_status TEXT,
  old_commission_cents INTEGER,
  new_commission_cents INTEGER,
  old_revenue_cents INTEGER,
  new_revenue_cents INTEGER);
CREATE INDEX change_log_by_download ON change_log(download_id);
CREATE VIEW transactions_current AS
SELECT a.network, a.account, coalesce(t.number, t.tx_key) AS number,
       )sql" ZM_STATUS_TEXT("t.status", "t.status_word") R"sql( AS status,
       coalesce(t.status_word, )sql" ZM_STATUS_TEXT("t.status", "t.status_word") R"sql() AS report_status,
       t.commission_cents, t.revenue_cents,
       CASE WHEN t.day IS NULL THEN NULL ELSE date(t.day * 86400, 'unixepoch') END AS date,
       p.name AS program, t.sub_id, t.first_download,
       coalesce(t.last_seen, a.latest_download) AS last_download,
       t.last_changed_download, t.gone_download, t.tx_key AS key
FROM transactions t JOIN accounts a ON a.id = t.account_id LEFT JOIN programs p ON p.id = t.program_id;
CREATE VIEW changes AS
SELECT c.download_id, a.network, a.account, coalesce(t.number, t.tx_key) AS number, c.kind,
       c.old_status, c.new_status, c.old_commission_cents, c.new_commission_cents,
       c.old_revenue_cents, c.new_revenue_cents
FROM change_log c JOIN transactions t ON t.id = c.transaction_id JOIN accounts a ON a.id = t.account_id
UNION ALL
SELECT a.first_download, a.network, a.account, coalesce(t.number, t.tx_key), 'new',
       NULL, )sql" ZM_STATUS_TEXT("t.first_status", "t.first_status_word") R"sql(,
       NULL, t.first_commission_cents, NULL, t.first_revenue_cents
FROM transactions t JOIN accounts a ON a.id = t.account_id WHERE t.first_download = a.first_download;
)sql";

// Version 2: each download's counts and sums of its changes, so that the list
// of downloads needs no pass over the changes; filled in for older downloads.
constexpr const char* kVersion2 = R"sql(
ALTER TABLE downloads ADD COLUMN new_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE downloads ADD COLUMN new_commission_cents INTEGER NOT NULL DEFAULT 0;
ALTER TABLE downloads ADD COLUMN approved_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE downloads ADD COLUMN approved_commission_cents INTEGER NOT NULL DEFAULT 0;
ALTER TABLE downloads ADD COLUMN cancelled_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE downloads ADD COLUMN cancelled_commission_cents INTEGER NOT NULL DEFAULT 0;
ALTER TABLE downloads ADD COLUMN status_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE downloads ADD COLUMN amount_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE downloads ADD COLUMN gone_count INTEGER NOT NULL DEFAULT 0;
UPDATE downloads SET
  new_count = (SELECT count(*) FROM changes c WHERE c.download_id = downloads.id AND c.kind = 'new'),
  new_commission_cents = (SELECT coalesce(sum(new_commission_cents), 0) FROM changes c
                          WHERE c.download_id = downloads.id AND c.kind = 'new'),
  approved_count = (SELECT count(*) FROM change_log c WHERE c.download_id = downloads.id
                    AND c.kind = 'status' AND c.new_status = 'freigegeben'),
  approved_commission_cents = (SELECT coalesce(sum(new_commission_cents), 0) FROM change_log c
                               WHERE c.download_id = downloads.id AND c.kind = 'status'
                               AND c.new_status = 'freigegeben'),
  cancelled_count = (SELECT count(*) FROM change_log c WHERE c.download_id = downloads.id
                     AND c.kind = 'status' AND c.new_status = 'storniert'),
  cancelled_commission_cents = (SELECT coalesce(sum(new_commission_cents), 0) FROM change_log c
                                WHERE c.download_id = downloads.id AND c.kind = 'status'
                                AND c.new_status = 'storniert'),
  status_count = (SELECT count(*) FROM change_log c WHERE c.download_id = downloads.id AND c.kind = 'status'),
  amount_count = (SELECT count(*) FROM change_log c WHERE c.download_id = downloads.id AND c.kind = 'amount'),
  gone_count = (SELECT count(*) FROM change_log c WHERE c.download_id = downloads.id AND c.kind = 'gone');
)sql";

// Version 3: how each download's report was read (the reading's version and
// the decimal point), so that the same bytes read the same way again need no
// walk, and each transaction's fingerprint of its cells, so that an
// unchanged row needs no reading. NULL for what came before: it never matches.
constexpr const char* kVersion3 = R"sql(
ALTER TABLE downloads ADD COLUMN reading TEXT;
ALTER TABLE transactions ADD COLUMN cells_hash INTEGER;
)sql";

// Version 4: which downloads reached the team database and which wait for
// it (a download with no row here waits once a team database is set), and
// the transactions a download found missing, found again fast by the push.
constexpr const char* kVersion4 = R"sql(
CREATE TABLE team_pushes(
  download_id INTEGER PRIMARY KEY REFERENCES downloads(id),
  pushed_at TEXT,
  tried_at TEXT,
  reason TEXT);
CREATE INDEX transactions_by_last_seen ON transactions(last_seen) WHERE last_seen IS NOT NULL;
)sql";

constexpr Migration kMigrations[] = {{1, kVersion1}, {2, kVersion2}, {3, kVersion3}, {4, kVersion4}};

int currentVersion(SqliteDb& db) { return static_cast<int>(db.queryInt("PRAGMA user_version")); }

}  // namespace

int latestSchemaVersion() { return std::end(kMigrations)[-1].version; }

void refuseLaterVersion(SqliteDb& db) {
    const int have = currentVersion(db);
    if (have > latestSchemaVersion())
        throw HistoryError(SQLITE_ERROR, "Die Verlaufsdatenbank \"" + db.file().string() + "\" stammt von einer " +
                                             "neueren Programmversion (Schema " + std::to_string(have) +
                                             ") und wird nicht verändert.");
}

void migrateTo(SqliteDb& db, int version) {
    refuseLaterVersion(db);
    const int have = currentVersion(db);
    for (const Migration& m : kMigrations) {
        if (m.version <= have || m.version > version) continue;
        WriteTransaction tx(db);
        db.exec(m.sql);
        db.exec(("PRAGMA user_version = " + std::to_string(m.version)).c_str());
        tx.commit();
    }
}

void migrate(SqliteDb& db) { migrateTo(db, latestSchemaVersion()); }

}  // namespace zelminor

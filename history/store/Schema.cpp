// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/store/Schema.h"

#include <iterator>
#include <string>

#include "value/ChangeKind.h"
#include "value/Status.h"

namespace zelminor {

namespace {

// The mappings in the SQL come from the value tables, each written as the
// step always wrote it: a file made today has the schema of one brought
// forward step by step. A status or kind added to a table reaches a new
// file through these; an older file needs a step of its own that makes the
// views (or change_log's CHECK) again with the same functions.
std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }
std::string kind(ChangeKind k) { return quoted(changeKindName(k)); }
std::string status(StatusCode code) { return quoted(kStatusWords[code]); }

struct Migration {
    int version;
    std::string (*sql)();
};

// Version 1: accounts, downloads, transactions as last seen, logged changes,
// and the two public views. Transactions are found by a hash of their key
// and the key, the order in which a merge sorts a report's rows and reads
// the stored ones.
std::string version1() {
    return R"sql(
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
  kind TEXT NOT NULL CHECK(kind IN ()sql" +
           changeKindNamesSql() + R"sql()),
  old_status TEXT,
  new_status TEXT,
  old_commission_cents INTEGER,
  new_commission_cents INTEGER,
  old_revenue_cents INTEGER,
  new_revenue_cents INTEGER);
CREATE INDEX change_log_by_download ON change_log(download_id);
CREATE VIEW transactions_current AS
SELECT a.network, a.account, coalesce(t.number, t.tx_key) AS number,
       )sql" +
           statusTextSql("t.status", "t.status_word") + R"sql( AS status,
       coalesce(t.status_word, )sql" +
           statusTextSql("t.status", "t.status_word") + R"sql() AS report_status,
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
SELECT a.first_download, a.network, a.account, coalesce(t.number, t.tx_key), )sql" +
           kind(ChangeKind::New) + R"sql(,
       NULL, )sql" +
           statusTextSql("t.first_status", "t.first_status_word") + R"sql(,
       NULL, t.first_commission_cents, NULL, t.first_revenue_cents
FROM transactions t JOIN accounts a ON a.id = t.account_id WHERE t.first_download = a.first_download;
)sql";
}

// Version 2: each download's counts and sums of its changes, so that the list
// of downloads needs no pass over the changes; filled in for older downloads.
// The counts are of the changes as the walk logged them, by kind and new
// status word (changeOf decided them then), so the backfill only counts.
std::string version2() {
    const std::string isNew = kind(ChangeKind::New), isStatus = kind(ChangeKind::Status);
    return R"sql(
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
  new_count = (SELECT count(*) FROM changes c WHERE c.download_id = downloads.id AND c.kind = )sql" +
           isNew + R"sql(),
  new_commission_cents = (SELECT coalesce(sum(new_commission_cents), 0) FROM changes c
                          WHERE c.download_id = downloads.id AND c.kind = )sql" +
           isNew + R"sql(),
  approved_count = (SELECT count(*) FROM change_log c WHERE c.download_id = downloads.id
                    AND c.kind = )sql" +
           isStatus + R"sql( AND c.new_status = )sql" + status(kApproved) + R"sql(),
  approved_commission_cents = (SELECT coalesce(sum(new_commission_cents), 0) FROM change_log c
                               WHERE c.download_id = downloads.id AND c.kind = )sql" +
           isStatus + R"sql(
                               AND c.new_status = )sql" +
           status(kApproved) + R"sql(),
  cancelled_count = (SELECT count(*) FROM change_log c WHERE c.download_id = downloads.id
                     AND c.kind = )sql" +
           isStatus + R"sql( AND c.new_status = )sql" + status(kCancelled) + R"sql(),
  cancelled_commission_cents = (SELECT coalesce(sum(new_commission_cents), 0) FROM change_log c
                                WHERE c.download_id = downloads.id AND c.kind = )sql" +
           isStatus + R"sql(
                                AND c.new_status = )sql" +
           status(kCancelled) + R"sql(),
  status_count = (SELECT count(*) FROM change_log c WHERE c.download_id = downloads.id AND c.kind = )sql" +
           isStatus + R"sql(),
  amount_count = (SELECT count(*) FROM change_log c WHERE c.download_id = downloads.id AND c.kind = )sql" +
           kind(ChangeKind::Amount) + R"sql(),
  gone_count = (SELECT count(*) FROM change_log c WHERE c.download_id = downloads.id AND c.kind = )sql" +
           kind(ChangeKind::Gone) + R"sql();
)sql";
}

// Version 3: how each download's report was read (the reading's version and
// the decimal point), so that the same bytes read the same way again need no
// walk, and each transaction's fingerprint of its cells, so that an
// unchanged row needs no reading. NULL for what came before: it never matches.
std::string version3() {
    return R"sql(
ALTER TABLE downloads ADD COLUMN reading TEXT;
ALTER TABLE transactions ADD COLUMN cells_hash INTEGER;
)sql";
}

// Version 4: how many amounts each download rounded to cents (those with
// more decimals), and per transaction how many of its two were, so that a
// row passed by unread still counts. 0 for what came before: the reading
// changed with it, so every older row is read again at its next download.
std::string version4() {
    return R"sql(
ALTER TABLE downloads ADD COLUMN rounded_amounts INTEGER NOT NULL DEFAULT 0;
ALTER TABLE transactions ADD COLUMN rounded_amounts INTEGER NOT NULL DEFAULT 0;
)sql";
}

// Version 5: each transaction's currency (NULL for euros, the most, which
// then cost no bytes; all before were in euros), and what a report that
// names its currency says of payment (NULL where it says nothing); the change
// kind 'paid', which the log's CHECK admits only in a table made anew (the
// views go and come back with it); each download's count of them, and its
// sums per currency where its report names them (the downloads' sums are
// then the euros' alone).
std::string version5() {
    return R"sql(
ALTER TABLE transactions ADD COLUMN currency TEXT;
ALTER TABLE transactions ADD COLUMN validated_day INTEGER;
ALTER TABLE transactions ADD COLUMN decline_reason TEXT;
ALTER TABLE transactions ADD COLUMN paid INTEGER;
ALTER TABLE transactions ADD COLUMN payment_id TEXT;
ALTER TABLE transactions ADD COLUMN click_day INTEGER;
ALTER TABLE downloads ADD COLUMN paid_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE downloads ADD COLUMN paid_commission_cents INTEGER NOT NULL DEFAULT 0;
CREATE TABLE download_currencies(
  download_id INTEGER NOT NULL REFERENCES downloads(id),
  currency TEXT NOT NULL,
  new_commission_cents INTEGER NOT NULL,
  approved_commission_cents INTEGER NOT NULL,
  cancelled_commission_cents INTEGER NOT NULL,
  paid_commission_cents INTEGER NOT NULL,
  PRIMARY KEY(download_id, currency));
DROP VIEW changes;
DROP VIEW transactions_current;
CREATE TABLE change_log_5(
  download_id INTEGER NOT NULL REFERENCES downloads(id),
  transaction_id INTEGER NOT NULL REFERENCES transactions(id),
  kind TEXT NOT NULL CHECK(kind IN ()sql" +
           changeKindNamesSql() + R"sql()),
  old_status TEXT,
  new_status TEXT,
  old_commission_cents INTEGER,
  new_commission_cents INTEGER,
  old_revenue_cents INTEGER,
  new_revenue_cents INTEGER);
INSERT INTO change_log_5 SELECT download_id, transaction_id, kind, old_status, new_status, old_commission_cents,
  new_commission_cents, old_revenue_cents, new_revenue_cents FROM change_log;
DROP TABLE change_log;
ALTER TABLE change_log_5 RENAME TO change_log;
CREATE INDEX change_log_by_download ON change_log(download_id);
CREATE VIEW transactions_current AS
SELECT a.network, a.account, coalesce(t.number, t.tx_key) AS number,
       )sql" +
           statusTextSql("t.status", "t.status_word") + R"sql( AS status,
       coalesce(t.status_word, )sql" +
           statusTextSql("t.status", "t.status_word") + R"sql() AS report_status,
       t.commission_cents, t.revenue_cents,
       CASE WHEN t.day IS NULL THEN NULL ELSE date(t.day * 86400, 'unixepoch') END AS date,
       p.name AS program, t.sub_id, t.first_download,
       coalesce(t.last_seen, a.latest_download) AS last_download,
       t.last_changed_download, t.gone_download, t.tx_key AS key,
       coalesce(t.currency, 'EUR') AS currency,
       CASE WHEN t.validated_day IS NULL THEN NULL ELSE date(t.validated_day * 86400, 'unixepoch') END
         AS validated_at,
       t.decline_reason, t.paid, t.payment_id,
       CASE WHEN t.click_day IS NULL THEN NULL ELSE date(t.click_day * 86400, 'unixepoch') END AS click_date
FROM transactions t JOIN accounts a ON a.id = t.account_id LEFT JOIN programs p ON p.id = t.program_id;
CREATE VIEW changes AS
SELECT c.download_id, a.network, a.account, coalesce(t.number, t.tx_key) AS number, c.kind,
       c.old_status, c.new_status, c.old_commission_cents, c.new_commission_cents,
       c.old_revenue_cents, c.new_revenue_cents
FROM change_log c JOIN transactions t ON t.id = c.transaction_id JOIN accounts a ON a.id = t.account_id
UNION ALL
SELECT a.first_download, a.network, a.account, coalesce(t.number, t.tx_key), )sql" +
           kind(ChangeKind::New) + R"sql(,
       NULL, )sql" +
           statusTextSql("t.first_status", "t.first_status_word") + R"sql(,
       NULL, t.first_commission_cents, NULL, t.first_revenue_cents
FROM transactions t JOIN accounts a ON a.id = t.account_id WHERE t.first_download = a.first_download;
)sql";
}

// Version 6: which downloads reached the team database and which wait for
// it (a download with no row here waits once a team database is set), and
// the transactions a download found missing, found again fast by the push.
std::string version6() {
    return R"sql(
CREATE TABLE team_pushes(
  download_id INTEGER PRIMARY KEY REFERENCES downloads(id),
  pushed_at TEXT,
  tried_at TEXT,
  reason TEXT);
CREATE INDEX transactions_by_last_seen ON transactions(last_seen) WHERE last_seen IS NOT NULL;
)sql";
}

constexpr Migration kMigrations[] = {{1, version1}, {2, version2}, {3, version3},
                                     {4, version4}, {5, version5}, {6, version6}};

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
        db.exec(m.sql().c_str());
        db.exec(("PRAGMA user_version = " + std::to_string(m.version)).c_str());
        tx.commit();
    }
}

void migrate(SqliteDb& db) { migrateTo(db, latestSchemaVersion()); }

}  // namespace zelminor

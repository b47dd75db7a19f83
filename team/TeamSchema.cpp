// SPDX-License-Identifier: GPL-3.0-or-later
#include "team/TeamSchema.h"

#include <iterator>
#include <string>

#include "value/ChangeKind.h"

namespace zelminor {

namespace {

struct Step {
    int version;
    std::string (*sql)();
};

// Version 1: the downloads of every computer, each transaction as the
// download that finished last found it, the changes per download, and the
// public views of the local history's names. Download ids are the server's
// own; (computer, local_id) is the download on its computer.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE zelminor.downloads(
  id bigserial PRIMARY KEY,
  computer uuid NOT NULL,
  local_id bigint NOT NULL,
  network text NOT NULL,
  account text NOT NULL,
  started_at timestamptz NOT NULL,
  finished_at timestamptz NOT NULL,
  period_start date,
  period_end date,
  rows bigint NOT NULL,
  report_sha256 text NOT NULL,
  unreadable_amounts bigint NOT NULL DEFAULT 0,
  reading text,
  new_count bigint NOT NULL DEFAULT 0,
  new_commission_cents bigint NOT NULL DEFAULT 0,
  approved_count bigint NOT NULL DEFAULT 0,
  approved_commission_cents bigint NOT NULL DEFAULT 0,
  cancelled_count bigint NOT NULL DEFAULT 0,
  cancelled_commission_cents bigint NOT NULL DEFAULT 0,
  status_count bigint NOT NULL DEFAULT 0,
  amount_count bigint NOT NULL DEFAULT 0,
  gone_count bigint NOT NULL DEFAULT 0,
  pushed_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE(computer, local_id));
CREATE INDEX downloads_by_account ON zelminor.downloads(network, account, finished_at);
CREATE TABLE zelminor.accounts(
  network text NOT NULL,
  account text NOT NULL,
  latest_download bigint NOT NULL REFERENCES zelminor.downloads(id),
  PRIMARY KEY(network, account));
CREATE TABLE zelminor.transactions(
  network text NOT NULL,
  account text NOT NULL,
  key text NOT NULL,
  number text NOT NULL,
  status text NOT NULL,
  report_status text,
  commission_cents bigint,
  revenue_cents bigint,
  date date,
  program text,
  sub_id text,
  first_download bigint,
  last_seen bigint,
  last_changed_download bigint,
  gone_download bigint,
  state_finished_at timestamptz NOT NULL,
  state_computer uuid NOT NULL,
  PRIMARY KEY(network, account, key));
CREATE TABLE zelminor.change_log(
  download_id bigint NOT NULL,
  network text NOT NULL,
  account text NOT NULL,
  number text NOT NULL,
  kind text NOT NULL CHECK(kind IN ('new', 'status', 'amount', 'gone')),
  old_status text,
  new_status text,
  old_commission_cents bigint,
  new_commission_cents bigint,
  old_revenue_cents bigint,
  new_revenue_cents bigint);
CREATE INDEX change_log_by_download ON zelminor.change_log(download_id);
-- change_log.download_id has no foreign key: the rows come in the same
-- transaction as their download, and a check per row would cost a first
-- push of a million changes twice its time.
CREATE VIEW zelminor.transactions_current AS
SELECT t.network, t.account, t.number, t.status, t.report_status, t.commission_cents, t.revenue_cents, t.date,
       t.program, t.sub_id, t.first_download, coalesce(t.last_seen, a.latest_download) AS last_download,
       t.last_changed_download, t.gone_download, t.key
FROM zelminor.transactions t LEFT JOIN zelminor.accounts a ON a.network = t.network AND a.account = t.account;
CREATE VIEW zelminor.changes AS
SELECT download_id, network, account, number, kind, old_status, new_status, old_commission_cents,
       new_commission_cents, old_revenue_cents, new_revenue_cents
FROM zelminor.change_log;
)sql";

std::string version1() { return kVersion1; }

// Version 2: what the local history keeps of rounded amounts, currencies and
// payment: each transaction's currency (NULL for euros, as all before were),
// its dates of validation and click, the reason of a decline, whether it is
// paid (NULL where the network says nothing) and the payment's id; each
// download's rounded amounts, its paid changes, and its sums per currency
// where its report names them. The kind 'paid' joins the log's CHECK (the
// list from the value table, as the local history makes it); the view only
// gains columns at its end, so views made on top of it stay.
std::string version2() {
    return R"sql(
ALTER TABLE zelminor.downloads
  ADD COLUMN rounded_amounts bigint NOT NULL DEFAULT 0,
  ADD COLUMN paid_count bigint NOT NULL DEFAULT 0,
  ADD COLUMN paid_commission_cents bigint NOT NULL DEFAULT 0;
ALTER TABLE zelminor.transactions
  ADD COLUMN rounded_amounts bigint NOT NULL DEFAULT 0,
  ADD COLUMN currency text,
  ADD COLUMN validated_at date,
  ADD COLUMN decline_reason text,
  ADD COLUMN paid smallint,
  ADD COLUMN payment_id text,
  ADD COLUMN click_date date;
CREATE TABLE zelminor.download_currencies(
  download_id bigint NOT NULL REFERENCES zelminor.downloads(id),
  currency text NOT NULL,
  new_commission_cents bigint NOT NULL,
  approved_commission_cents bigint NOT NULL,
  cancelled_commission_cents bigint NOT NULL,
  paid_commission_cents bigint NOT NULL,
  PRIMARY KEY(download_id, currency));
ALTER TABLE zelminor.change_log DROP CONSTRAINT change_log_kind_check,
  ADD CONSTRAINT change_log_kind_check CHECK(kind IN ()sql" +
           changeKindNamesSql() + R"sql());
CREATE OR REPLACE VIEW zelminor.transactions_current AS
SELECT t.network, t.account, t.number, t.status, t.report_status, t.commission_cents, t.revenue_cents, t.date,
       t.program, t.sub_id, t.first_download, coalesce(t.last_seen, a.latest_download) AS last_download,
       t.last_changed_download, t.gone_download, t.key,
       coalesce(t.currency, 'EUR') AS currency, t.validated_at, t.decline_reason, t.paid, t.payment_id,
       t.click_date
FROM zelminor.transactions t LEFT JOIN zelminor.accounts a ON a.network = t.network AND a.account = t.account;
)sql";
}

constexpr Step kSteps[] = {{1, version1}, {2, version2}};

// One number for the schema's lock, the same on every computer.
constexpr const char* kSchemaLock = "hashtextextended('zelminor schema', 0)";

int serverVersion(PgConnection& db) {
    if (db.query("SELECT to_regclass('zelminor.schema_version')").isNull(0, 0)) return -1;
    return static_cast<int>(db.query("SELECT coalesce(max(version), 0) FROM zelminor.schema_version").integer(0, 0));
}

void refuseNewer(int have) {
    if (have > latestTeamSchemaVersion())
        throw Error("Die Team-Datenbank hat ein neueres Schema (Version " + std::to_string(have) +
                    ") als dieses Programm (Version " + std::to_string(latestTeamSchemaVersion()) +
                    "). Sie wird nicht verändert; die Downloads warten, bis das Programm erneuert ist.");
}

}  // namespace

int latestTeamSchemaVersion() { return std::end(kSteps)[-1].version; }

void migrateTeamSchemaTo(PgConnection& db, int version) {
    // Most pushes find the schema as it should be: no lock needed for that.
    int have = serverVersion(db);
    refuseNewer(have);
    if (have >= version) return;
    // Taken before the transaction begins, so that what the other computer
    // created meanwhile is seen by it.
    db.exec("SELECT pg_advisory_lock(" + std::string(kSchemaLock) + ")");
    try {
        db.exec("BEGIN");
        have = serverVersion(db);
        refuseNewer(have);
        if (have < 0) {
            db.exec("CREATE SCHEMA IF NOT EXISTS zelminor");
            db.exec("CREATE TABLE zelminor.schema_version(version integer NOT NULL)");
            have = 0;
        }
        for (const Step& s : kSteps) {
            if (s.version <= have || s.version > version) continue;
            db.exec(s.sql());
            db.exec("DELETE FROM zelminor.schema_version");
            db.exec("INSERT INTO zelminor.schema_version VALUES (" + std::to_string(s.version) + ")");
        }
        db.exec("COMMIT");
    } catch (...) {
        db.rollback();
        PQclear(PQexec(db.handle(), ("SELECT pg_advisory_unlock(" + std::string(kSchemaLock) + ")").c_str()));
        throw;
    }
    db.exec("SELECT pg_advisory_unlock(" + std::string(kSchemaLock) + ")");
}

void migrateTeamSchema(PgConnection& db) { migrateTeamSchemaTo(db, latestTeamSchemaVersion()); }

}  // namespace zelminor

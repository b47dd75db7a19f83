-- A history file as the second schema (user_version 2) wrote it: the two downloads of version1.sql with
-- their counts and sums of changes.
PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE accounts(
  id INTEGER PRIMARY KEY,
  network TEXT NOT NULL,
  account TEXT NOT NULL,
  first_download INTEGER,
  latest_download INTEGER,
  UNIQUE(network, account));
INSERT INTO accounts VALUES(1,'superclix','anna',1,2);
CREATE TABLE programs(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
INSERT INTO programs VALUES(1,'Schuhhaus Müller');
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
  unreadable_amounts INTEGER NOT NULL DEFAULT 0, new_count INTEGER NOT NULL DEFAULT 0, new_commission_cents INTEGER NOT NULL DEFAULT 0, approved_count INTEGER NOT NULL DEFAULT 0, approved_commission_cents INTEGER NOT NULL DEFAULT 0, cancelled_count INTEGER NOT NULL DEFAULT 0, cancelled_commission_cents INTEGER NOT NULL DEFAULT 0, status_count INTEGER NOT NULL DEFAULT 0, amount_count INTEGER NOT NULL DEFAULT 0, gone_count INTEGER NOT NULL DEFAULT 0);
INSERT INTO downloads VALUES(1,'superclix','anna',1,'2024-03-10T09:00:00+01:00','2024-03-10T09:00:02+01:00','2024-03-01','2024-03-10',2,'aa',0,2,1550,0,0,0,0,0,0,0);
INSERT INTO downloads VALUES(2,'superclix','anna',1,'2024-03-20T09:00:00+01:00','2024-03-20T09:00:02+01:00','2024-03-01','2024-03-20',2,'bb',0,1,500,1,1250,0,0,1,0,0);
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
INSERT INTO transactions VALUES(1,1,-4769313796899994604,'1001',NULL,0,NULL,1250,10000,19787,1,NULL,1,NULL,2,NULL,1,NULL,1250,10000);
INSERT INTO transactions VALUES(2,1,-6399987151570773094,'1002',NULL,1,NULL,300,10000,19788,1,'sub1',1,NULL,1,NULL,1,NULL,300,10000);
INSERT INTO transactions VALUES(3,1,7219601245690722934,'1003',NULL,2,NULL,500,10000,19795,1,NULL,2,NULL,2,NULL,2,NULL,500,10000);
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
INSERT INTO change_log VALUES(2,1,'status','offen','freigegeben',1250,1250,10000,10000);
INSERT INTO change_log VALUES(2,3,'new',NULL,'storniert',NULL,500,NULL,10000);
CREATE INDEX downloads_by_account ON downloads(account_id, id);
CREATE UNIQUE INDEX transactions_by_key ON transactions(account_id, key_hash, tx_key);
CREATE INDEX change_log_by_download ON change_log(download_id);
CREATE VIEW transactions_current AS
SELECT a.network, a.account, coalesce(t.number, t.tx_key) AS number,
       CASE t.status WHEN 0 THEN 'freigegeben' WHEN 1 THEN 'offen' WHEN 2 THEN 'storniert' ELSE t.status_word END AS status,
       coalesce(t.status_word, CASE t.status WHEN 0 THEN 'freigegeben' WHEN 1 THEN 'offen' WHEN 2 THEN 'storniert' ELSE t.status_word END) AS report_status,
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
       NULL, CASE t.first_status WHEN 0 THEN 'freigegeben' WHEN 1 THEN 'offen' WHEN 2 THEN 'storniert' ELSE t.first_status_word END,
       NULL, t.first_commission_cents, NULL, t.first_revenue_cents
FROM transactions t JOIN accounts a ON a.id = t.account_id WHERE t.first_download = a.first_download;
COMMIT;
PRAGMA user_version = 2;

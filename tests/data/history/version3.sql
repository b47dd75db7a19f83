-- A history file as the third schema (user_version 3) wrote it: one download of one account whose
-- amounts "12,345" and "1e2" that reading left NULL (unreadable_amounts 2), and a lenient "1.234,50 EUR".
PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE accounts(
  id INTEGER PRIMARY KEY,
  network TEXT NOT NULL,
  account TEXT NOT NULL,
  first_download INTEGER,
  latest_download INTEGER,
  UNIQUE(network, account));
INSERT INTO accounts VALUES(1,'superclix','berta',1,1);
CREATE TABLE programs(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
INSERT INTO programs VALUES(1,'Shop');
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
  unreadable_amounts INTEGER NOT NULL DEFAULT 0, new_count INTEGER NOT NULL DEFAULT 0, new_commission_cents INTEGER NOT NULL DEFAULT 0, approved_count INTEGER NOT NULL DEFAULT 0, approved_commission_cents INTEGER NOT NULL DEFAULT 0, cancelled_count INTEGER NOT NULL DEFAULT 0, cancelled_commission_cents INTEGER NOT NULL DEFAULT 0, status_count INTEGER NOT NULL DEFAULT 0, amount_count INTEGER NOT NULL DEFAULT 0, gone_count INTEGER NOT NULL DEFAULT 0, reading TEXT);
INSERT INTO downloads VALUES(1,'superclix','berta',1,'2024-03-01T09:00:00+00:00','2024-03-01T09:00:02+00:00','2024-03-01','2024-03-31',3,'21f0373b124fd95762753d1c1b0adb02218251e47ecd5b955e20069b712009a4',2,3,123450,0,0,0,0,0,0,0,'1 ,');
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
  first_revenue_cents INTEGER, cells_hash INTEGER);
INSERT INTO transactions VALUES(1,1,-2740972521215624122,'2003',NULL,2,NULL,123450,10000,19789,1,'sub1',1,NULL,1,NULL,2,NULL,123450,10000,3889814961015594962);
INSERT INTO transactions VALUES(2,1,1954707524525956328,'2002',NULL,0,NULL,NULL,10000,19788,1,'sub1',1,NULL,1,NULL,0,NULL,NULL,10000,3885458545333898521);
INSERT INTO transactions VALUES(3,1,2430931610263382940,'2001',NULL,1,NULL,NULL,10000,19787,1,'sub1',1,NULL,1,NULL,1,NULL,NULL,10000,6549904323526341341);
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
PRAGMA user_version = 3;

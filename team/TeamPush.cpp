// SPDX-License-Identifier: GPL-3.0-or-later
// The push: each waiting download of the local history to the team
// database, oldest first, each in one server transaction.
#include <ctime>
#include <map>
#include <type_traits>

#include "history/store/HistoryStore.h"
#include "history/merge/Merge.h"
#include "history/merge/TransactionFields.h"
#include "team/PgConnection.h"
#include "team/TeamDatabase.h"
#include "team/TeamSchema.h"

namespace zelminor {

namespace {

// This is a threshold and not a cap: rowDone() compares the size only after a whole line was
// appended, so a chunk can exceed 1,048,576 bytes by up to one row.
constexpr std::size_t kCopyChunk = 1 << 20;  // bytes handed to libpq at a time
// 65,536 rows. An account with fewer rows to send gets no report from the stream itself, only the
// initial one of pushTransactions().
constexpr std::uint64_t kProgressRows = 1 << 16;

// One row of the local downloads table. The optional members keep a local NULL apart from an empty
// text, so that it reaches the server as NULL too; counts is filled in the order of kCountColumns.
struct LocalDownload {
    std::int64_t id = 0, accountId = 0;
    std::string network, account, startedAt, finishedAt, sha256;
    std::optional<std::string> periodStart, periodEnd, reading;
    std::int64_t rows = 0, unreadable = 0;
    std::int64_t counts[12] = {};
};

// A download's counts, the same names on both sides.
constexpr const char* kCountColumns =
    "new_count, new_commission_cents, approved_count, approved_commission_cents, cancelled_count, "
    "cancelled_commission_cents, status_count, amount_count, gone_count, rounded_amounts, paid_count, "
    "paid_commission_cents";
// Taken from the array, so the array's size must equal the number of names in kCountColumns (12).
// A new count needs both changed: readDownload() reads this many columns after the fixed ones, and
// insertDownload() sends this many values after its own.
constexpr int kCounts = std::extent_v<decltype(LocalDownload::counts)>;

std::optional<std::string> optText(const Statement& s, int column) {
    if (s.isNull(column)) return std::nullopt;
    return std::string(s.text(column));
}

// The indexes below follow the SELECT list: twelve fixed columns at 0 to 11, then the counts from
// 12 to 23. A column added before the counts shifts the 12 in the loop as well. An id without a
// row throws rather than giving an empty download.
LocalDownload readDownload(SqliteDb& db, std::int64_t id) {
    Statement s = db.prepare(std::string("SELECT id, account_id, network, account, started_at, finished_at, "
                                         "report_sha256, period_start, period_end, reading, rows, "
                                         "unreadable_amounts, ") +
                             kCountColumns + " FROM downloads WHERE id = ?1");
    s.bind(1, id);
    if (!s.step()) throw Error("Der Download " + std::to_string(id) + " fehlt im Verlauf.");
    LocalDownload d;
    d.id = s.integer(0);
    d.accountId = s.integer(1);
    d.network = s.text(2);
    d.account = s.text(3);
    d.startedAt = s.text(4);
    d.finishedAt = s.text(5);
    d.sha256 = s.text(6);
    d.periodStart = optText(s, 7);
    d.periodEnd = optText(s, 8);
    d.reading = optText(s, 9);
    d.rows = s.integer(10);
    d.unreadable = s.integer(11);
    for (int i = 0; i < kCounts; ++i) d.counts[i] = s.integer(12 + i);
    return d;
}

// The left join makes two cases look alike: a download never tried has no row in team_pushes, one
// that failed has a row without pushed_at. Both count as waiting. The order by id matters to
// Pusher, which builds a delta on the account's previous download.
std::vector<std::int64_t> waitingDownloads(SqliteDb& db) {
    std::vector<std::int64_t> ids;
    Statement s = db.prepare("SELECT d.id FROM downloads d LEFT JOIN team_pushes p ON p.download_id = d.id "
                             "WHERE p.pushed_at IS NULL ORDER BY d.id");
    while (s.step()) ids.push_back(s.integer(0));
    return ids;
}

// False both when team_pushes has no row for the download and when its row only records a failed
// try.
bool pushed(SqliteDb& db, std::int64_t id) {
    Statement s = db.prepare("SELECT pushed_at IS NOT NULL FROM team_pushes WHERE download_id = ?1");
    s.bind(1, id);
    return s.step() && s.integer(0);
}

// Also turns the row of an earlier failed try into a pushed one, which is why the conflict branch
// clears the reason.
void markPushed(SqliteDb& db, std::int64_t id) {
    db.prepare("INSERT INTO team_pushes(download_id, pushed_at) VALUES (?1, ?2) "
               "ON CONFLICT(download_id) DO UPDATE SET pushed_at = excluded.pushed_at, reason = NULL")
        .bind(1, id)
        .bind(2, isoLocalTime(std::time(nullptr)))
        .run();
}

// Leaves pushed_at out of both branches, so recording a failure never makes a download count as
// pushed. A repeated failure replaces the earlier time and reason.
void markWaiting(SqliteDb& db, std::int64_t id, const std::string& reason) {
    db.prepare("INSERT INTO team_pushes(download_id, tried_at, reason) VALUES (?1, ?2, ?3) "
               "ON CONFLICT(download_id) DO UPDATE SET tried_at = excluded.tried_at, reason = excluded.reason")
        .bind(1, id)
        .bind(2, isoLocalTime(std::time(nullptr)))
        .bind(3, reason)
        .run();
}

// Streams COPY lines to the server in chunks, asking about a cancel now and then.
class CopyStream {
public:
    // The row counter belongs to the caller and is held by reference, as are the connection and
    // the observer; they must outlive the stream.
    CopyStream(PgConnection& db, const ProgressObserver& progress, std::uint64_t& done, std::uint64_t total)
        : db_(db), progress_(progress), done_(done), total_(total) {}
    std::string& buffer() { return buffer_; }
    // To be called once per line, after its last field, so that the size check sees the whole row.
    void rowDone() {
        if (buffer_.size() >= kCopyChunk) flush();
        if (++done_ % kProgressRows == 0) {
            db_.setProgress({Phase::Team, done_, total_});
            reportProgress(progress_, {Phase::Team, done_, total_});
        }
    }
    // Sends what has gathered below the chunk size. Nothing does this on destruction, so the
    // caller has to flush once after its last row and before copyEnd(); otherwise the tail of the
    // data would be missing from the COPY.
    void flush() {
        if (!buffer_.empty()) db_.copySend(buffer_);
        buffer_.clear();
    }

private:
    PgConnection& db_;
    const ProgressObserver& progress_;
    std::uint64_t& done_;
    std::uint64_t total_;
    std::string buffer_;
};

// Carries downloads from the local history to the server, one push() call and one server
// transaction each. It is meant to be fed in ascending id order over a single connection: ids_ is
// rebuilt for each download that is new to the server, and a delta is chosen only if the account's
// previous download is already marked as pushed.
class Pusher {
public:
    Pusher(SqliteDb& local, PgConnection& server, std::string computer, const ProgressObserver& progress)
        : local_(local), server_(server), computer_(std::move(computer)), progress_(progress) {}

    // The local mark is set only after the server's COMMIT. If the program stops between the two,
    // the download still waits; the next push finds it on the server through insertDownload(),
    // skips the inner steps and just sets the mark. Marking first could lose a download whose
    // commit then failed.
    void push(std::int64_t id) {
        const LocalDownload d = readDownload(local_, id);
        const std::optional<std::int64_t> previous = previousOf(d);
        // A delta on top of the previous download suffices once that one is
        // on the server; otherwise the account's transactions go whole.
        const bool whole = !previous || !pushed(local_, *previous);
        server_.exec("BEGIN");
        try {
            // LOCAL limits the setting to this transaction. The timeout also covers the wait for
            // the advisory lock in the next statement, so another computer's long push makes this
            // one fail after ten seconds instead of hanging.
            server_.exec("SET LOCAL lock_timeout = '10s'");
            // Serialises the pushes of one account across all computers, while other accounts go
            // on in parallel. The lock ends by itself with COMMIT or rollback. Two accounts whose
            // hashes collide merely wait for each other.
            server_.query("SELECT pg_advisory_xact_lock(hashtextextended('zelminor account ' || $1 || ' ' || $2, 0))",
                          {d.network, d.account});
            // The order counts: the download's row must exist before updateAccount() compares it,
            // and loadIds() must run before pushTransactions() translates download ids. If the
            // server already has the download, all of this is skipped, which keeps pushChanges()
            // from appending its log lines twice.
            if (const auto serverId = insertDownload(d)) {
                loadIds(d, *serverId);
                updateAccount(d, *serverId);
                pushTransactions(d, whole, previous);
                pushChanges(d, *serverId);
                pushCurrencies(d, *serverId);
            }
            server_.exec("COMMIT");
        } catch (...) {
            // Takes back every step of this download, including its row in downloads, so the next
            // try starts from nothing. The exception goes on to pushToTeam(), which ends the run
            // there.
            server_.rollback();
            throw;
        }
        markPushed(local_, id);
    }

private:
    // max() over no rows still yields one row holding NULL, so an account's first download comes
    // back as empty without a check of step().
    std::optional<std::int64_t> previousOf(const LocalDownload& d) {
        Statement s = local_.prepare("SELECT max(id) FROM downloads WHERE account_id = ?1 AND id < ?2");
        s.bind(1, d.accountId).bind(2, d.id);
        s.step();
        return s.optInteger(0);
    }

    // Empty when the server has the download already (a push repeated after
    // its commit): then everything of it is there.
    std::optional<std::int64_t> insertDownload(const LocalDownload& d) {
        // The order must match the column list of the INSERT below. The twelve counts follow these
        // twelve values, 24 parameters in all.
        PgParams p{computer_,
                   std::to_string(d.id),
                   d.network,
                   d.account,
                   d.startedAt,
                   d.finishedAt,
                   d.periodStart,
                   d.periodEnd,
                   std::to_string(d.rows),
                   d.sha256,
                   std::to_string(d.unreadable),
                   d.reading};
        for (const std::int64_t c : d.counts) p.push_back(std::to_string(c));
        std::string values;
        // Builds the placeholders from the number of parameters: "$1, $2, …, $24" for 24 of them.
        for (std::size_t i = 1; i <= p.size(); ++i) values += (i > 1 ? ", $" : "$") + std::to_string(i);
        const PgResult r = server_.query(
            std::string("INSERT INTO zelminor.downloads(computer, local_id, network, account, started_at, "
                        "finished_at, period_start, period_end, rows, report_sha256, unreadable_amounts, reading, ") +
                kCountColumns + ") VALUES (" + values + ") ON CONFLICT (computer, local_id) DO NOTHING RETURNING id",
            p);
        // ON CONFLICT DO NOTHING returns no row for a conflict, so zero rows means that this
        // computer's download was stored by an earlier push.
        if (r.rows() == 0) return std::nullopt;
        return r.integer(0, 0);
    }

    // The server's ids of this computer's downloads of the account.
    void loadIds(const LocalDownload& d, std::int64_t serverId) {
        // The map may still hold another account's ids from the previous push.
        ids_.clear();
        const PgResult r = server_.query(
            "SELECT local_id, id FROM zelminor.downloads WHERE computer = $1 AND network = $2 AND "
            "account = $3",
            {computer_, d.network, d.account});
        for (int i = 0; i < r.rows(); ++i) ids_[r.integer(i, 0)] = r.integer(i, 1);
        ids_[d.id] = serverId;
    }

    // Translates a local download id for the server. Local transactions are read in their present
    // state, so while an older download is pushed a row may already name a newer one that still
    // waits; that id is not in the map yet and goes out as NULL.
    std::optional<std::int64_t> serverId(std::optional<std::int64_t> local) const {
        if (!local) return std::nullopt;
        const auto it = ids_.find(*local);
        if (it == ids_.end()) return std::nullopt;
        return it->second;
    }

    // The account's latest download is the one that finished last, then by
    // computer id, whichever computer's push arrives first.
    void updateAccount(const LocalDownload& d, std::int64_t serverId) {
        // Both sides are looked up as (finished_at, computer) and compared as rows. If the stored
        // latest download finished at 12:00 and this one at 11:00, the condition fails and the
        // account keeps its pointer; at equal times the greater computer id wins.
        server_.query("INSERT INTO zelminor.accounts AS a(network, account, latest_download) VALUES ($1, $2, $3) "
                      "ON CONFLICT (network, account) DO UPDATE SET latest_download = excluded.latest_download "
                      "WHERE (SELECT (finished_at, computer) FROM zelminor.downloads WHERE id = a.latest_download) "
                      "< (SELECT (finished_at, computer) FROM zelminor.downloads WHERE id = excluded.latest_download)",
                      {d.network, d.account, std::to_string(serverId)});
    }

    // Sends the account's transactions, all of them or only those this download touched, as COPY
    // lines. They go straight into the table where the account has none there, otherwise into a
    // temporary table whose rows are then merged so that an older state never overwrites a newer
    // one.
    void pushTransactions(const LocalDownload& d, bool whole, std::optional<std::int64_t> previous) {
        // The loop below reads these twenty columns by index, and they must stay in the order of
        // the server's column list. A transaction without a number of its own is sent with its key
        // as the number.
        std::string sql =
            "SELECT t.tx_key, coalesce(t.number, t.tx_key), t.status, t.status_word, t.commission_cents, "
            "t.revenue_cents, t.day, p.name, t.sub_id, t.first_download, t.last_seen, t.last_changed_download, "
            "t.gone_download, t.rounded_amounts, t.currency, t.validated_day, t.decline_reason, t.paid, "
            "t.payment_id, t.click_day FROM transactions t LEFT JOIN programs p ON p.id = t.program_id ";
        // What the download changed, and what it found missing (their last
        // sighting became the download before it).
        sql += whole ? "WHERE t.account_id = ?1"
                     : "WHERE t.id IN (SELECT transaction_id FROM change_log WHERE download_id = ?2 UNION "
                       "SELECT id FROM transactions WHERE last_seen = ?3 AND account_id = ?1)";
        Statement s = local_.prepare(sql);
        s.bind(1, d.accountId);
        // ?2 and ?3 occur only in the delta's SQL. Dereferencing previous is sound here, because
        // whole is true whenever there is none.
        if (!whole) s.bind(2, d.id).bind(3, *previous);
        // The row's columns on the server, in the order of the COPY lines.
        const std::string columns =
            "key, number, status, report_status, commission_cents, revenue_cents, date, program, sub_id, "
            "first_download, last_seen, last_changed_download, gone_download, rounded_amounts, currency, "
            "validated_at, decline_reason, paid, payment_id, click_date";
        // An account the server has no transactions of yet (its first push,
        // under the account's lock) takes the rows straight into the table;
        // otherwise they meet the stored ones through a temporary table.
        const bool direct = whole &&
                            server_.query(
                                       "SELECT NOT EXISTS (SELECT 1 FROM zelminor.transactions WHERE network = $1 AND "
                                       "account = $2)",
                                       {d.network, d.account})
                                    .text(0, 0) == "t";
        // COPY has no ON CONFLICT, so one key already stored would fail the whole download. The
        // account lock taken in push() keeps another computer from adding rows between the check
        // and the COPY.
        if (direct) {
            server_.copyBegin("COPY zelminor.transactions(network, account, " + columns +
                              ", state_finished_at, state_computer) FROM STDIN");
        } else {
            // ON COMMIT DROP lets the next download on the same connection create the table again.
            // Its columns must keep the order of the list above, because the COPY and the later
            // SELECT r.* both go by position.
            server_.exec("CREATE TEMPORARY TABLE team_rows(key text, number text, status text, report_status text, "
                         "commission_cents bigint, revenue_cents bigint, date date, program text, sub_id text, "
                         "first_download bigint, last_seen bigint, last_changed_download bigint, gone_download bigint, "
                         "rounded_amounts bigint, currency text, validated_at date, decline_reason text, "
                         "paid smallint, payment_id text, click_date date) ON COMMIT DROP");
            server_.copyBegin("COPY team_rows FROM STDIN");
        }
        std::uint64_t done = 0;
        // This is the download's own row figure, not the number of rows the query returns: a delta
        // may end well below it, and a whole account may run past it.
        const auto total = static_cast<std::uint64_t>(d.rows);
        reportProgress(progress_, {Phase::Team, 0, total});
        CopyStream out(server_, progress_, done, total);
        while (s.step()) {
            const std::string_view word = s.text(3);
            const std::string_view status = statusText(static_cast<std::uint8_t>(s.integer(2)), word);
            CopyLine line(out.buffer());
            // Writes a local day number as a date text, or NULL where there is none.
            const auto day = [&](int c) -> CopyLine& {
                if (s.isNull(c)) return line.null();
                return line.field(std::string_view(dayText(static_cast<std::int32_t>(s.integer(c)))));
            };
            // A line for the real table carries network and account in front and the state's time
            // and computer at the end. On the other path these four come from the parameters of
            // the merging INSERT.
            if (direct) line.field(d.network).field(d.account);
            // Where the history kept no status word, the report status repeats the status, so the
            // server's column is filled either way.
            line.field(s.text(0)).field(s.text(1)).field(status).field(s.isNull(3) ? status : word);
            line.maybe(s.optInteger(4)).maybe(s.optInteger(5));
            day(6);
            line.maybe(optText(s, 7)).maybe(optText(s, 8));
            // Columns 9 to 12 are local download ids, which mean nothing on the server. With ids_
            // holding 5 → 912, a first_download of 5 is sent as 912.
            for (int c = 9; c <= 12; ++c) line.maybe(serverId(s.optInteger(c)));
            line.field(s.integer(13)).maybe(optText(s, 14));
            day(15);
            line.maybe(optText(s, 16));
            // Three states must survive: NULL when the report says nothing about payment,
            // otherwise 1 or 0.
            if (s.isNull(17)) line.null();
            else line.field(std::string_view(s.integer(17) ? "1" : "0"));
            line.maybe(optText(s, 18));
            day(19);
            if (direct) line.field(d.finishedAt).field(computer_);
            out.rowDone();
        }
        out.flush();
        server_.copyEnd();
        if (direct) return;
        // The last condition lets the later state win whatever the order of arrival. A row stored
        // from a download finished at 12:00 stays when one finished at 11:00 arrives; at equal
        // times the greater computer id wins. The <= also lets the same computer replace its own
        // state of the same time. As every column is replaced, a transaction that reappeared loses
        // its gone_download again.
        server_.query(
            "INSERT INTO zelminor.transactions AS t(network, account, " + columns +
                ", state_finished_at, state_computer) SELECT $1, $2, r.*, $3::timestamptz, $4::uuid FROM team_rows r "
                "ON CONFLICT (network, account, key) DO UPDATE SET number = excluded.number, status = excluded.status, "
                "report_status = excluded.report_status, commission_cents = excluded.commission_cents, "
                "revenue_cents = excluded.revenue_cents, date = excluded.date, program = excluded.program, "
                "sub_id = excluded.sub_id, first_download = excluded.first_download, last_seen = excluded.last_seen, "
                "last_changed_download = excluded.last_changed_download, gone_download = excluded.gone_download, "
                "rounded_amounts = excluded.rounded_amounts, currency = excluded.currency, "
                "validated_at = excluded.validated_at, decline_reason = excluded.decline_reason, "
                "paid = excluded.paid, payment_id = excluded.payment_id, click_date = excluded.click_date, "
                "state_finished_at = excluded.state_finished_at, state_computer = excluded.state_computer "
                "WHERE (t.state_finished_at, t.state_computer) <= (excluded.state_finished_at, excluded.state_computer)",
            {d.network, d.account, d.finishedAt, computer_});
    }

    // The download's sums per currency, where its report names them: a few rows.
    void pushCurrencies(const LocalDownload& d, std::int64_t serverId) {
        // Runs after the COPY steps have ended, since the connection takes no other query while a
        // COPY is open. A download without currency rows sends nothing.
        Statement s = local_.prepare(
            "SELECT currency, new_commission_cents, approved_commission_cents, cancelled_commission_cents, "
            "paid_commission_cents FROM download_currencies WHERE download_id = ?1");
        s.bind(1, d.id);
        while (s.step())
            server_.query("INSERT INTO zelminor.download_currencies(download_id, currency, new_commission_cents, "
                          "approved_commission_cents, cancelled_commission_cents, paid_commission_cents) "
                          "VALUES ($1, $2, $3, $4, $5, $6)",
                          {std::to_string(serverId), std::string(s.text(0)), std::to_string(s.integer(1)),
                           std::to_string(s.integer(2)), std::to_string(s.integer(3)), std::to_string(s.integer(4))});
    }

    // Appends the download's changes to the shared log without any conflict handling. It relies on
    // push() calling it only when insertDownload() has created the row, in the same transaction.
    void pushChanges(const LocalDownload& d, std::int64_t serverId) {
        Statement s = local_.prepare(
            "SELECT number, kind, old_status, new_status, old_commission_cents, new_commission_cents, "
            "old_revenue_cents, new_revenue_cents FROM changes WHERE download_id = ?1");
        s.bind(1, d.id);
        server_.copyBegin(
            "COPY zelminor.change_log(download_id, network, account, number, kind, old_status, new_status, "
            "old_commission_cents, new_commission_cents, old_revenue_cents, new_revenue_cents) FROM STDIN");
        std::uint64_t done = 0;
        CopyStream out(server_, progress_, done, static_cast<std::uint64_t>(d.rows));
        // The first three fields are the same on each line, so they are escaped once. With server
        // id 912 the text is 912, network and account, each followed by a tab; the line's end is
        // cut off so that the row's own fields can follow.
        const std::string prefix = [&] {
            std::string p;
            CopyLine(p).field(serverId).field(std::string_view(d.network)).field(std::string_view(d.account));
            p.pop_back();  // the line's end
            return p + '\t';
        }();
        while (s.step()) {
            // Must come before the CopyLine, which continues the same line.
            out.buffer() += prefix;
            CopyLine line(out.buffer());
            line.field(s.text(0)).field(s.text(1)).maybe(optText(s, 2)).maybe(optText(s, 3));
            for (int c = 4; c <= 7; ++c) line.maybe(s.optInteger(c));
            out.rowDone();
        }
        out.flush();
        server_.copyEnd();
    }

    SqliteDb& local_;
    PgConnection& server_;
    std::string computer_;
    const ProgressObserver& progress_;
    // Local download id to server id, for the account being pushed.
    std::map<std::int64_t, std::int64_t> ids_;
};

// Agrees verb and noun with the number: 1 gives "1 Download wartet … geht", 3 gives "3 Downloads
// warten … gehen".
std::string waitingMessage(int waiting, const std::string& reason) {
    return (waiting == 1 ? std::string("1 Download wartet") : std::to_string(waiting) + " Downloads warten") +
           " auf die Team-Datenbank und " + (waiting == 1 ? "geht" : "gehen") + " mit dem nächsten Lauf hin. " + reason;
}

}  // namespace

void prepareTeamServer(const std::string& conninfo, const ProgressObserver& progress) {
    PgConnection server(conninfo, progress);
    migrateTeamSchema(server);
}

// The checks come first, so a refused password or a failed connection leaves the old team.conf in
// place. The marks are cleared before the new string is stored: if storing fails, downloads are
// only sent once more, and the server ignores those it has.
void setUpTeam(const std::filesystem::path& appDir, const std::string& conninfo, const ProgressObserver& progress) {
    refusePasswordIn(conninfo);
    prepareTeamServer(conninfo, progress);
    std::error_code ec;
    // Compares the plain text, so a first set-up and a different spelling for the same server also
    // clear the marks. The repeated pushes then end in insertDownload() without new rows.
    if (loadTeamConnection(appDir) != conninfo && std::filesystem::exists(appDir / kHistoryFile, ec))
        forgetTeamPushes(appDir);
    storeTeamConnection(appDir, conninfo);
}

TeamOutcome pushToTeam(const std::filesystem::path& appDir, const ProgressObserver& progress) {
    const std::optional<std::string> conninfo = loadTeamConnection(appDir);
    if (!conninfo) return {};
    return pushToTeam(appDir, *conninfo, progress);
}

// Works through the waiting list and stops at the first failure, because a later download may be a
// delta on the failed one. Error, Cancelled and lack of memory during the transfer become a
// message and a count in the outcome.
TeamOutcome pushToTeam(const std::filesystem::path& appDir, const std::string& conninfo,
                       const ProgressObserver& progress) {
    TeamOutcome outcome;
    outcome.configured = true;
    std::error_code ec;
    if (!std::filesystem::exists(appDir / kHistoryFile, ec)) return outcome;  // nothing downloaded yet
    std::unique_ptr<HistoryStore> store;
    std::vector<std::int64_t> waiting;
    try {
        store = std::make_unique<HistoryStore>(appDir / kHistoryFile);
        waiting = waitingDownloads(store->db());
    } catch (const Error& e) {
        outcome.message = std::string("Die Team-Datenbank bekommt nichts: der Verlauf ist nicht lesbar. ") + e.what();
        return outcome;
    }
    // With nothing waiting no connection is opened, so an unreachable server goes unnoticed here.
    if (waiting.empty()) return outcome;
    // Advances only after a push has returned, so on a failure it points at the download
    // concerned. Of five waiting with the third failing, next is 2, pushed is 2 and waiting is 3.
    std::size_t next = 0;
    try {
        const std::string computer = computerId(appDir);
        PgConnection server(conninfo, progress);
        migrateTeamSchema(server);
        Pusher pusher(store->db(), server, computer, progress);
        for (; next < waiting.size(); ++next) {
            pusher.push(waiting[next]);
            ++outcome.pushed;
        }
    } catch (const Cancelled&) {
        outcome.waiting = static_cast<int>(waiting.size() - next);
        outcome.message = waitingMessage(outcome.waiting, "Die Übertragung wurde abgebrochen.");
    } catch (const Error& e) {
        outcome.waiting = static_cast<int>(waiting.size() - next);
        outcome.message = waitingMessage(outcome.waiting, e.what());
    } catch (const std::bad_alloc&) {
        outcome.waiting = static_cast<int>(waiting.size() - next);
        outcome.message = waitingMessage(outcome.waiting, "Zu wenig Arbeitsspeicher.");
    }
    // Only the download that stopped the run gets the reason; those behind it keep their rows as
    // they were. If the connection itself failed, next is still 0 and the oldest one carries it.
    if (next < waiting.size()) {
        try {
            markWaiting(store->db(), waiting[next], outcome.message);
        } catch (const Error&) {
            // The download waits all the same: it has no pushed_at.
        }
    }
    return outcome;
}

void forgetTeamPushes(const std::filesystem::path& appDir) {
    HistoryStore store(appDir / kHistoryFile);
    // Without a row a download counts as waiting in waitingDownloads(), so no other mark is
    // needed.
    store.db().exec("DELETE FROM team_pushes");
}

// Answers from the local data folder alone, without contacting the server. Without a readable
// history only the connection string is filled in.
TeamStatus teamStatus(const std::filesystem::path& appDir) {
    TeamStatus status;
    status.conninfo = loadTeamConnection(appDir);
    const std::unique_ptr<SqliteDb> db = openHistoryForReading(appDir / kHistoryFile);
    if (!db) return status;
    Statement w = db->prepare(
        "SELECT d.network, d.account, d.finished_at, p.reason FROM downloads d "
        "LEFT JOIN team_pushes p ON p.download_id = d.id WHERE p.pushed_at IS NULL ORDER BY d.id");
    while (w.step()) {
        // A network key this program does not know is shown as it is stored.
        const NetworkInfo* network = networkByKey(std::string(w.text(0)));
        std::string line = std::string(network ? network->name : w.text(0)) + " " + std::string(w.text(1)) + ", " +
                           std::string(w.text(2));
        if (!w.isNull(3)) line += " (" + std::string(w.text(3)) + ")";
        status.waiting.push_back(line);
    }
    Statement last = db->prepare("SELECT max(pushed_at) FROM team_pushes");
    // max() gives one NULL row when nothing was ever pushed, hence the second check.
    if (last.step() && !last.isNull(0)) status.lastPushedAt = std::string(last.text(0));
    return status;
}

}  // namespace zelminor

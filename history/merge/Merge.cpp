// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/merge/Merge.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "history/merge/CellsHash.h"
#include "history/merge/TransactionFields.h"
#include "history/merge/ParsedRows.h"
#include "history/merge/StoredRows.h"
#include "history/merge/TransactionKeys.h"
#include "text/FileIo.h"
#include "value/ChangeKind.h"

namespace zelminor {

namespace {

// Together with std::equal_to<> this lets the map be searched with a string_view, without building
// a std::string for each lookup.
struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Programme names to their ids, new names added as they come.
class Programs {
public:
    // Reads all names up front, so that a report's rows ask the database only for programmes it
    // has not seen.
    explicit Programs(SqliteDb& db) : insert_(db.prepare("INSERT INTO programs(name) VALUES (?1)")), db_(db) {
        Statement all = db.prepare("SELECT id, name FROM programs");
        while (all.step()) ids_.emplace(std::string(all.text(1)), all.integer(0));
    }
    // An empty name has no id and ends up as NULL in program_id. The id of a new name must be
    // fetched straight after its insert, before another row is inserted.
    std::optional<std::int64_t> id(std::string_view name) {
        if (name.empty()) return std::nullopt;
        if (const auto it = ids_.find(name); it != ids_.end()) return it->second;
        insert_.bind(1, name).run();
        return ids_.emplace(std::string(name), db_.lastInsertId()).first->second;
    }

private:
    std::unordered_map<std::string, std::int64_t, TransparentHash, std::equal_to<>> ids_;
    Statement insert_;
    SqliteDb& db_;
};

// Makes a string of its own in the optional form logChange() takes, where nullopt stands for a
// side that does not exist.
std::optional<std::string> statusOf(std::uint8_t code, std::string_view word) {
    return std::string(statusText(code, word));
}

// Merges one report into its account's stored transactions, for a single run(). Rows are matched
// by key and either passed by, inserted, updated or noted as missing; counters gathered along the
// way are written to the download at the end.
class Merger {
public:
    // The statements are prepared once and run per row. insert_ and seen_ both number the row's
    // own values ?4 to ?11, so that bindValues() serves both; renumbering one means renumbering
    // the other. In the insert, ?5 to ?8 also fill the first_ columns, and ?12 is both the first
    // and the last changed download.
    Merger(SqliteDb& db, const MergeInput& in)
        : db_(db),
          in_(in),
          columns_(findTransactionColumns(in.table, in.network)),
          programs_(db),
          insert_(db.prepare(
              "INSERT INTO transactions(account_id, key_hash, tx_key, number, status, status_word, commission_cents, "
              "revenue_cents, day, program_id, sub_id, first_download, last_changed_download, first_status, "
              "first_status_word, first_commission_cents, first_revenue_cents, cells_hash, rounded_amounts, currency, "
              "validated_day, decline_reason, paid, payment_id, click_day) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12, ?5, ?6, ?7, ?8, ?13, ?14, ?15, ?16, ?17, "
              "?18, ?19, ?20)")),
          seen_(db.prepare(
              "UPDATE transactions SET number = ?4, status = ?5, status_word = ?6, commission_cents = ?7, "
              "revenue_cents = ?8, day = ?9, program_id = ?10, sub_id = ?11, last_seen = NULL, gone_download = NULL, "
              "last_changed_download = CASE WHEN ?12 THEN ?13 ELSE last_changed_download END, cells_hash = ?14, "
              "rounded_amounts = ?15, currency = ?16, validated_day = ?17, decline_reason = ?18, paid = ?19, "
              "payment_id = ?20, click_day = ?21 WHERE id = ?1")),
          missing_(db.prepare("UPDATE transactions SET last_seen = coalesce(last_seen, ?4), "
                              "gone_download = CASE WHEN ?5 THEN ?6 ELSE gone_download END WHERE id = ?1")),
          log_(db.prepare("INSERT INTO change_log(download_id, transaction_id, kind, old_status, new_status, "
                          "old_commission_cents, new_commission_cents, old_revenue_cents, new_revenue_cents) "
                          "VALUES (?1, ?2, ?5, ?6, ?7, ?8, ?9, ?10, ?11)")) {}

    MergeResult run() {
        MergeResult result;
        result.rows = in_.endRow - in_.firstRow;
        // Must come first: it sets the account, its previous download and the new download's id,
        // which all the later steps use.
        openAccount(result);
        // Otherwise the account's rows are already what this report makes of them.
        if (!sameAsLatest(result.rows)) {
            // Skipped for a repeated report: the change counts then stay at zero, and
            // sameAsLatest() has already taken over the counts of unreadable and rounded amounts.
            const CellsHasher cells(columns_, in_.regional);
            keys_ = transactionKeys(in_.table, in_.firstRow, in_.endRow, columns_.number, &cells);
            walk(result);
        }
        finishDownload(result);
        return result;
    }

private:
    void openAccount(MergeResult& result) {
        const std::string network(in_.network.key);
        // Makes sure the account's row exists, so the query after it finds one whether or not the
        // account is new.
        db_.prepare("INSERT OR IGNORE INTO accounts(network, account) VALUES (?1, ?2)")
            .bind(1, network)
            .bind(2, in_.account)
            .run();
        Statement acc = db_.prepare("SELECT id, latest_download FROM accounts WHERE network = ?1 AND account = ?2");
        acc.bind(1, network).bind(2, in_.account);
        acc.step();
        accountId_ = acc.integer(0);
        // Empty for an account that has never finished a download. It decides whether there are
        // stored rows to compare with and whether new rows are logged.
        previous_ = acc.optInteger(1);
        result.firstOfAccount = !previous_;
        // The download is entered before the walk because transactions and change log refer to its
        // id. Until finishDownload() updates it, the end time equals the start time and the hash
        // is empty.
        Statement dl = db_.prepare(
            "INSERT INTO downloads(network, account, account_id, started_at, finished_at, period_start, period_end, "
            "rows, report_sha256) VALUES (?1, ?2, ?3, ?4, ?4, ?5, ?6, ?7, ?8)");
        dl.bind(1, network).bind(2, in_.account).bind(3, accountId_).bind(4, in_.startedAt);
        // A bound that is not known stays unbound, which SQLite stores as NULL.
        if (in_.periodStart) dl.bind(5, dayText(*in_.periodStart));
        if (in_.periodEnd) dl.bind(6, dayText(*in_.periodEnd));
        dl.bind(7, result.rows).bind(8, std::string_view{}).run();
        // Read at once, before the walk inserts rows of other tables.
        download_ = db_.lastInsertId();
        result.downloadId = download_;
    }

    std::string reading() const { return readingOf(in_.regional); }

    const std::string& sha256() {
        // Asks for the hash at most once, though both sameAsLatest() and finishDownload() need it.
        // Without a function to ask it is empty.
        if (!sha256_) sha256_ = in_.reportSha256 ? in_.reportSha256() : std::string();
        return *sha256_;
    }

    // The same bytes, period and reading as the account's last download: a
    // walk would find nothing to change, so there is none.
    bool sameAsLatest(std::int64_t rows) {
        // A first download has nothing to compare with, and a report with an open period is always
        // walked.
        if (!previous_ || !in_.periodStart || !in_.periodEnd) return false;
        Statement last = db_.prepare(
            "SELECT report_sha256, period_start, period_end, rows, reading, unreadable_amounts, rounded_amounts "
            "FROM downloads WHERE id = ?1");
        last.bind(1, *previous_);
        if (!last.step() || last.isNull(4) || last.text(4) != reading() || last.text(1) != dayText(*in_.periodStart) ||
            last.text(2) != dayText(*in_.periodEnd) || last.integer(3) != rows)
            return false;
        // Compared last, so the hash is not asked for when period, reading or row count already
        // differ. An empty hash matches nothing, not even another empty one.
        if (sha256().empty() || last.text(0) != sha256()) return false;
        // The same report has the same unreadable and rounded amounts, so the earlier download's
        // counts stand in for the walk that would have found them.
        unreadable_ = last.integer(5);
        rounded_ = last.integer(6);
        return true;
    }

    // The days the report speaks for: none where it was cut short, as it
    // then says nothing of the transactions it lacks.
    Period period() const { return in_.cutShort ? Period{} : Period{in_.periodStart, in_.periodEnd}; }

    void tick(MergeResult& result) {
        // Reports once in 32,768 rows; mergeReport() reports the end, which seldom falls on such a
        // step.
        if (++done_ % 32768 == 0)
            reportProgress(in_.progress, {Phase::History, done_, static_cast<std::uint64_t>(result.rows)});
    }

    // The report's rows and the stored ones side by side, both in (hash, key)
    // order; the stored ones as they were when the merge began. A row whose
    // cells have its stored row's fingerprint is passed by; the others are
    // read afterwards, in the same order, and inserted or compared.
    void walk(MergeResult& result) {
        std::vector<std::uint32_t> toRead;    // entries, in key order
        std::vector<std::int64_t> storedIds;  // each one's stored row, 0 for none; empty: none for all
        // passBy() fills both lists in step, so storedIds[i] belongs to the entry toRead[i]. On a
        // first download storedIds stays empty, which the loop below takes as nothing stored.
        if (previous_) {
            passBy(result, toRead, storedIds);
        } else {
            // An account's first download: nothing stored, everything new.
            toRead.resize(keys_.entries.size());
            for (std::size_t i = 0; i < toRead.size(); ++i) toRead[i] = static_cast<std::uint32_t>(i);
        }
        ParsedRowStream rows(keys_, in_.table, in_.network, columns_, in_.regional, toRead);
        // Prepared only when the first stored row has to be compared; a report of nothing but new
        // rows does without it.
        std::optional<Statement> byId;
        // The stream yields the rows in the order of toRead, which is what lets i pick the
        // matching stored id.
        for (std::size_t i = 0; const ParsedRow* r = rows.next(); ++i) {
            if (storedIds.empty() || storedIds[i] == 0) {
                insert(*r);
            } else {
                if (!byId)
                    byId.emplace(
                        db_.prepare(std::string("SELECT ") + kStoredRowColumns + " FROM transactions WHERE id = ?1"));
                byId->bind(1, storedIds[i]);
                byId->step();
                matched(*r, storedRowAt(*byId));
                // Only after matched() is done with the row, as SQLite's column texts do not
                // outlive a reset.
                byId->reset();
            }
            tick(result);
        }
    }

    void passBy(MergeResult& result, std::vector<std::uint32_t>& toRead, std::vector<std::int64_t>& storedIds) {
        const std::vector<KeyEntry>& entries = keys_.entries;
        StoredRowStream stored(db_, accountId_, entries.size());
        const StoredRow* s = stored.next();
        // Goes on until both sides are used up: stored rows left after the report's last entry
        // still have to be handled as absent.
        for (std::size_t i = 0; i < entries.size() || s;) {
            const KeyEntry* e = i < entries.size() ? &entries[i] : nullptr;
            // Below 0 the report's row is not stored, above 0 the stored row is not in the report,
            // and 0 means the same transaction. With report hashes 3 and 7 and stored hashes 3 and
            // 5, the 3s meet (same key), 5 is absent, and 7 is left over as new.
            int order;
            if (!s) order = -1;
            else if (!e) order = 1;
            else if (e->hash != s->hash) order = e->hash < s->hash ? -1 : 1;
            // The fingerprint covers the key: no need to read it from the table.
            else if (s->cellsHash == e->cells) order = 0;
            else order = keys_.key(*e).compare(s->key);
            // Only the stored side moves on; the same report entry is then held against the next
            // stored row.
            if (order > 0) {
                absent(*s);
                s = stored.next();
                continue;
            }
            // An equal fingerprint is not enough: a row that was missing or gone has to go through
            // matched(), which records that it is back.
            if (order == 0 && s->present && !s->gone && s->cellsHash == e->cells) {
                // The cell is read only where the stored amount is none.
                if (!s->commission) unreadable_ += unreadableAmount({}, cell(columns_.commission, e->row));
                if (!s->revenue) unreadable_ += unreadableAmount({}, cell(columns_.revenue, e->row));
                // Taken from the stored row, as countUnreadable() runs only for rows that are
                // read.
                rounded_ += s->rounded;
                // The rows put into toRead are ticked in walk() instead, so each report row counts
                // once towards the progress.
                tick(result);
            } else {
                toRead.push_back(static_cast<std::uint32_t>(i));
                // The id is kept instead of the row, since `s` moves on; walk() fetches the stored
                // row again by it.
                storedIds.push_back(order == 0 ? s->id : 0);
            }
            ++i;
            // After a new row the stored one stays, to be compared with the next entry.
            if (order == 0) s = stored.next();
        }
    }

    // A negative column means the report does not have it; its cells read as empty.
    std::string_view cell(int column, int row) const {
        return column >= 0 ? in_.table.cell(column, row) : std::string_view{};
    }

    void logChange(ChangeKind kind, std::int64_t id, const std::optional<std::string>& oldStatus,
                   const std::optional<std::string>& newStatus, std::optional<std::int64_t> oldCommission,
                   std::optional<std::int64_t> newCommission, std::optional<std::int64_t> oldRevenue,
                   std::optional<std::int64_t> newRevenue) {
        // The status texts must stay alive until run() at the end; both belong to the caller. A
        // status that is not given is left unbound and has to end up as NULL, so no value from the
        // row before may linger in the statement.
        log_.bind(1, download_).bind(2, id).bindStatic(5, changeKindName(kind));
        if (oldStatus) log_.bindStatic(6, *oldStatus);
        if (newStatus) log_.bindStatic(7, *newStatus);
        log_.bind(8, oldCommission).bind(9, newCommission).bind(10, oldRevenue).bind(11, newRevenue).run();
    }

    // Brings stored and report rows into one form, so that changeOf() can compare them.
    static Standing standing(const StoredRow& s) {
        return {.status = s.status,
                .word = s.word,
                .commission = s.commission,
                .revenue = s.revenue,
                .day = s.day,
                .gone = s.gone,
                .paid = s.paid};
    }
    // A row in the report is there by definition, so it is never gone.
    static Standing standing(const ParsedRow& r) {
        return {.status = r.status,
                .word = r.word,
                .commission = r.commission,
                .revenue = r.revenue,
                .day = r.day,
                .gone = false,
                .paid = r.paid()};
    }

    // Handles a stored row the report lacks. Whether it counts as gone is decided by changeOf()
    // from the report's period, which is empty for a report cut short.
    void absent(const StoredRow& old) {
        const Standing stored = standing(old);
        const bool gone = changeOf(&stored, nullptr, period()).gone;
        // An earlier download already noted that the row is missing, and this one has nothing to
        // add.
        if (!old.present && !gone) return;  // nothing to write
        const std::int64_t id = old.id;
        if (gone) {
            ++counts_.goneCount;
            logChange(ChangeKind::Gone, id, statusOf(old.status, old.word), std::nullopt, old.commission, std::nullopt,
                      old.revenue, std::nullopt);
        }
        // The previous download goes into last_seen only if that is still NULL, so a row missing
        // from several downloads in a row keeps the last one that had it. gone_download is set
        // only together with the flag in ?5.
        missing_.bind(1, id).bind(4, previous_.value_or(0));
        missing_.bind(5, gone ? 1 : 0).bind(6, download_).run();
    }

    // Does for rows that are read what passBy() does for those it skips, so both totals cover the
    // whole report.
    void countUnreadable(const ParsedRow& r) {
        unreadable_ += r.unreadableCommission + r.unreadableRevenue;
        rounded_ += r.rounded;
    }

    // Binds ?4 .. ?11, the row's own values, to an insert or update.
    void bindValues(Statement& st, const ParsedRow& r, std::optional<std::int64_t> programId) {
        // A number equal to the key is left NULL, as tx_key already holds the same text.
        if (r.number != r.key) st.bindStatic(4, r.number);
        st.bind(5, r.status);
        if (!r.word.empty()) st.bindStatic(6, r.word);
        st.bind(7, r.commission).bind(8, r.revenue);
        if (r.day) st.bind(9, *r.day);
        st.bind(10, programId);
        if (!r.subId.empty()) st.bindStatic(11, r.subId);
    }

    // Binds the currency's and payment's values from `first` on.
    static void bindPayment(Statement& st, int first, const ParsedRow& r) {
        if (!r.payment) return;  // all NULL: euros, nothing said of payment
        // Six parameters in a row: ?15 to ?20 of the insert, ?16 to ?21 of the update. A field
        // without a value stays unbound.
        const PaymentFields& p = *r.payment;
        if (p.currency != "EUR") st.bindStatic(first, p.currency);  // NULL: euros
        if (p.validatedDay) st.bind(first + 1, *p.validatedDay);
        if (!p.declineReason.empty()) st.bindStatic(first + 2, p.declineReason);
        if (p.paid) st.bind(first + 3, *p.paid ? 1 : 0);
        if (!p.paymentId.empty()) st.bindStatic(first + 4, p.paymentId);
        if (p.clickDay) st.bind(first + 5, *p.clickDay);
    }

    // The sums a change adds to, and the euros' own where the report names its currency.
    void addCents(std::int64_t ChangeCounts::*total, std::int64_t CurrencyCents::*sum, const ParsedRow& r) {
        // The two member pointers name the same kind of sum, once in the overall counts and once
        // per currency. A row without a commission adds 0.
        const std::int64_t cents = r.commission.value_or(0);
        // Without a currency column all amounts are taken as euros, and no list of currencies is
        // kept.
        if (columns_.currency < 0) {
            counts_.*total += cents;
            return;
        }
        const std::string_view currency = r.currency();
        // The overall sum takes euros only, while the list takes every currency. 3.00 EUR and 5.00
        // USD give a total of 300, with 300 for EUR and 500 for USD in the list.
        if (currency == "EUR") counts_.*total += cents;
        auto it = std::find_if(counts_.currencies.begin(), counts_.currencies.end(),
                               [&](const CurrencyCents& c) { return c.currency == currency; });
        if (it == counts_.currencies.end()) {
            counts_.currencies.push_back({std::string(currency)});
            it = counts_.currencies.end() - 1;
        }
        (*it).*sum += cents;
    }

    void insert(const ParsedRow& r) {
        countUnreadable(r);
        insert_.bind(1, accountId_).bind(2, r.hash).bindStatic(3, r.key);
        bindValues(insert_, r, programs_.id(r.program));
        insert_.bind(12, download_).bind(13, r.cellsHash).bind(14, std::int64_t{r.rounded});
        bindPayment(insert_, 15, r);
        // Nothing may be inserted between this and lastInsertId() below. The programme's name was
        // added before it, and logChange() inserts only after its arguments have been worked out.
        insert_.run();
        ++counts_.newCount;
        addCents(&ChangeCounts::newCents, &CurrencyCents::newCents, r);
        // The first download's new rows are the view's own (first_download).
        if (previous_)
            logChange(ChangeKind::New, db_.lastInsertId(), std::nullopt, statusOf(r.status, r.word), std::nullopt,
                      r.commission, std::nullopt, r.revenue);
    }

    // Compares a report row with its stored one, counts and logs what changed, and then writes the
    // whole row anew.
    void matched(const ParsedRow& r, const StoredRow& old) {
        const std::int64_t id = old.id;
        countUnreadable(r);
        const std::optional<std::int64_t> programId = programs_.id(r.program);
        const Standing stored = standing(old), now = standing(r);
        const ChangeVerdict change = changeOf(&stored, &now, period());
        const bool statusChanged = change.status, amountChanged = change.amount, cameBack = change.isNew;
        const bool paidNow = change.paid;
        const std::optional<std::int64_t> day = r.day ? std::optional<std::int64_t>(*r.day) : std::nullopt;
        // Differences that are stored but neither counted nor logged.
        const bool otherChanged = r.word != old.word || day != old.day || programId != old.programId ||
                                  r.subId != old.subId || r.number != old.number;
        // A new fingerprint alone is reason enough to write: once it is stored, the next download
        // can pass the row by.
        if (!statusChanged && !amountChanged && !cameBack && !paidNow && !otherChanged && old.present &&
            old.cellsHash == r.cellsHash)
            return;
        const auto logged = [&](ChangeKind kind) {
            logChange(kind, id, statusOf(old.status, old.word), statusOf(r.status, r.word), old.commission,
                      r.commission, old.revenue, r.revenue);
        };
        // A row that comes back counts as new and as nothing else, even if its status or amount
        // also differs from what was stored.
        if (cameBack) {
            ++counts_.newCount;
            addCents(&ChangeCounts::newCents, &CurrencyCents::newCents, r);
            logged(ChangeKind::New);
        } else {
            // Not exclusive: a row whose status and amount both changed is counted twice and gets
            // two log entries.
            if (statusChanged) {
                // Counts each change of status; a change to approved or cancelled is counted a
                // second time in its own figure, with its commission.
                ++counts_.statusCount;
                if (r.status == kApproved)
                    ++counts_.approvedCount, addCents(&ChangeCounts::approvedCents, &CurrencyCents::approvedCents, r);
                if (r.status == kCancelled)
                    ++counts_.cancelledCount,
                        addCents(&ChangeCounts::cancelledCents, &CurrencyCents::cancelledCents, r);
                logged(ChangeKind::Status);
            }
            if (amountChanged) {
                ++counts_.amountCount;
                logged(ChangeKind::Amount);
            }
            if (paidNow) {
                ++counts_.paidCount;
                addCents(&ChangeCounts::paidCents, &CurrencyCents::paidCents, r);
                logged(ChangeKind::Paid);
            }
        }
        // The update also clears last_seen and gone_download, which makes the row a present one
        // again.
        seen_.bind(1, id);
        bindValues(seen_, r, programId);
        // last_changed_download moves only with a logged change; a different sub-id or fingerprint
        // is written without touching it.
        seen_.bind(12, statusChanged || amountChanged || cameBack || paidNow ? 1 : 0).bind(13, download_);
        seen_.bind(14, r.cellsHash).bind(15, std::int64_t{r.rounded});
        bindPayment(seen_, 16, r);
        seen_.run();
    }

    // Also runs when the walk was skipped, so a repeated report still becomes the account's latest
    // download.
    void finishDownload(MergeResult& result) {
        // Euros first, the others by their codes: the same order whatever the rows' order.
        std::sort(counts_.currencies.begin(), counts_.currencies.end(),
                  [](const CurrencyCents& a, const CurrencyCents& b) {
                      // false sorts before true, so USD, EUR, CHF become EUR, CHF, USD.
                      return std::pair(a.currency != "EUR", a.currency) < std::pair(b.currency != "EUR", b.currency);
                  });
        result.counts = counts_;
        result.unreadableAmounts = unreadable_;
        result.roundedAmounts = rounded_;
        Statement dl = db_.prepare(
            "UPDATE downloads SET finished_at = ?2, unreadable_amounts = ?3, new_count = ?4, new_commission_cents = ?5, "
            "approved_count = ?6, approved_commission_cents = ?7, cancelled_count = ?8, "
            "cancelled_commission_cents = ?9, status_count = ?10, amount_count = ?11, gone_count = ?12, "
            "report_sha256 = ?13, reading = ?14, rounded_amounts = ?15, paid_count = ?16, paid_commission_cents = ?17 "
            "WHERE id = ?1");
        dl.bind(1, download_).bind(2, isoLocalTime(std::time(nullptr))).bind(3, unreadable_);
        dl.bind(4, counts_.newCount).bind(5, counts_.newCents).bind(6, counts_.approvedCount);
        dl.bind(7, counts_.approvedCents).bind(8, counts_.cancelledCount).bind(9, counts_.cancelledCents);
        dl.bind(10, counts_.statusCount).bind(11, counts_.amountCount).bind(12, counts_.goneCount);
        // sha256() is worked out here if sameAsLatest() did not get as far as asking for it. Hash
        // and reading are what the account's next download is compared with.
        dl.bind(13, sha256()).bind(14, reading()).bind(15, rounded_);
        dl.bind(16, counts_.paidCount).bind(17, counts_.paidCents).run();
        Statement sums = db_.prepare(
            "INSERT INTO download_currencies(download_id, currency, new_commission_cents, approved_commission_cents, "
            "cancelled_commission_cents, paid_commission_cents) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        // Writes nothing for a report without a currency column, as its list is empty.
        for (const CurrencyCents& c : counts_.currencies) {
            sums.bind(1, download_).bind(2, c.currency).bind(3, c.newCents).bind(4, c.approvedCents);
            sums.bind(5, c.cancelledCents).bind(6, c.paidCents).run();
        }
        // From here on this download is the one the next merge finds as previous_. The first
        // download is set once and then kept by coalesce.
        db_.prepare(
               "UPDATE accounts SET latest_download = ?2, first_download = coalesce(first_download, ?2) WHERE id = ?1")
            .bind(1, accountId_)
            .bind(2, download_)
            .run();
    }

    SqliteDb& db_;
    // A reference: the input must outlive the Merger.
    const MergeInput& in_;
    TransactionColumns columns_;
    Programs programs_;
    Statement insert_, seen_, missing_, log_;
    TransactionKeys keys_;
    std::int64_t accountId_ = 0, download_ = 0;
    // The account's latest download before this one.
    std::optional<std::int64_t> previous_;
    ChangeCounts counts_;
    std::int64_t unreadable_ = 0, rounded_ = 0;
    std::uint64_t done_ = 0;
    // Unset means not asked for yet; an empty string means there is no hash.
    std::optional<std::string> sha256_;
};

}  // namespace

MergeResult mergeReport(SqliteDb& db, const MergeInput& in) {
    // Opened before the Merger exists, as its constructor already reads the programmes. All writes
    // of the merge, the download's own row included, become visible together at the commit.
    WriteTransaction tx(db);
    // The Merger is a temporary, so its prepared statements are gone before the commit.
    MergeResult result = Merger(db, in).run();
    // Brings the progress to its end, also for small reports and skipped walks, which never reach
    // a tick.
    reportProgress(in.progress,
                   {Phase::History, static_cast<std::uint64_t>(result.rows), static_cast<std::uint64_t>(result.rows)});
    tx.commit();
    return result;
}

std::string changeCentsText(const ChangeCounts& c, ChangeSum which) {
    // Works on the overall counts and on one currency's sums alike, since both name their fields
    // the same.
    const auto of = [which](const auto& sums) {
        switch (which) {
        case ChangeSum::New: return sums.newCents;
        case ChangeSum::Approved: return sums.approvedCents;
        case ChangeSum::Cancelled: return sums.cancelledCents;
        case ChangeSum::Paid: return sums.paidCents;
        }
        return std::int64_t{0};
    };
    std::string text;
    // Currencies whose sum is zero are left out; the others are joined by commas in the order of
    // the list.
    for (const CurrencyCents& sums : c.currencies)
        if (of(sums) != 0) text += (text.empty() ? "" : ", ") + moneyText(of(sums), sums.currency);
    // Without a list the overall euro sum is shown. With a list in which all sums are zero the
    // answer is zero euros.
    return text.empty() ? euroText(c.currencies.empty() ? of(c) : 0) : text;
}

std::string changeSummaryLine(const ChangeCounts& c, bool full) {
    const std::string sep = " · ";
    // The plus binds tighter than +=, so the label is appended to the finished temporary, which is
    // then returned by value.
    const auto counted = [](std::int64_t n, std::string_view label) { return groupedCount(n) + " " += label; };
    const auto label = [](ChangeKind k) { return changeKindInfo(k).countLabel; };
    // Approved and cancelled are labelled with the status words, because both are parts of the one
    // kind of change, Status.
    std::string line = counted(c.newCount, label(ChangeKind::New)) + " (" + changeCentsText(c, ChangeSum::New) + ")" +
                       sep + counted(c.approvedCount, kStatusWords[kApproved]) + " (" +
                       changeCentsText(c, ChangeSum::Approved) + ")" + sep +
                       counted(c.cancelledCount, kStatusWords[kCancelled]) + " (" +
                       changeCentsText(c, ChangeSum::Cancelled) + ")";
    if (full)
        line += sep + counted(c.amountCount, label(ChangeKind::Amount)) + sep +
                counted(c.goneCount, label(ChangeKind::Gone));
    // Only networks that report payment have any.
    if (c.paidCount)
        line += sep + counted(c.paidCount, label(ChangeKind::Paid)) + " (" + changeCentsText(c, ChangeSum::Paid) + ")";
    return line;
}

std::string isoLocalTime(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    // Fills a tm of its own, so calls from several threads do not overwrite each other's result.
    localtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
    std::string s = buf;
    if (s.size() >= 5) s.insert(s.size() - 2, ":");  // +0100 -> +01:00
    return s;
}

// Returns the hash as lower-case hex, or an empty string if the file cannot be opened or read. It
// reads a megabyte at a time, so the size of the file does not matter for memory.
std::string fileSha256(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 20);
    ssize_t n;
    // After the loop n is 0 at the end of the file and negative after an error; the return below
    // relies on that.
    while ((n = readFully(fd, buf.data(), buf.size())) > 0)
        EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(n));
    ::close(fd);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    // Two digits per byte, the upper half first: 0xA7 becomes "a7".
    for (unsigned i = 0; i < len; ++i) hex += {kHex[md[i] >> 4], kHex[md[i] & 15]};
    // After a read error the digest covers only part of the file, so it is dropped.
    return n < 0 ? std::string{} : hex;
}

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/analysis/AnalysisRows.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <thread>
#include <unordered_map>

#include "history/store/HistoryStore.h"
#include "history/analysis/AnalysisColumns.h"
#include "report/OrderedWork.h"
#include "text/FreeMemory.h"

namespace zelminor {

namespace {

// The "+" keeps the account index out of it: each reader walks its own range of ids.
constexpr const char* kRows =
    "SELECT t.day, t.status, t.commission_cents, t.revenue_cents, t.program_id, t.sub_id, +t.account_id, "
    "t.currency, t.paid "
    "FROM transactions t WHERE t.id BETWEEN ?1 AND ?2 AND t.gone_download IS NULL";

// Sub-ids by their text, found by an open-addressed table of hashes: a
// report can have as many sub-ids as transactions, and a node per sub-id
// would cost more than reading them.
class SubIdIndex {
public:
    // The sub-id's index, a new one when the text is new (then `added` runs with it).
    template <typename Added>
    std::uint32_t find(std::string_view text, Added&& added) {
        // Keeps at least half the slots free, which ends the probe below: it stops only at a match
        // or a free slot. The first call finds no slots (2 > 0) and makes 1024; the table doubles
        // once 512 texts are in it, as 513 * 2 > 1024.
        if ((count_ + 1) * 2 > slots_.size()) grow();
        const std::uint64_t h = std::hash<std::string_view>{}(text);
        // The slot count starts at 1024 and only doubles, so it stays a power of two and the mask
        // can stand in for a modulo.
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.index == kFree) {
                // The slot takes the next number first, then `added` must store the text under
                // that same number, as later calls compare against textOf_(index).
                s = {h, static_cast<std::uint32_t>(count_++)};
                added(text);
                return s.index;
            }
            // The text is fetched only when all 64 bits of the hash agree, so slots passed on the
            // way rarely cost a look at the texts.
            if (s.hash == h && textOf_(s.index) == text) return s.index;
        }
    }
    // Gives the text of an index already handed out. The table holds no texts itself, so this must
    // be set before find() is used and must reach the store that `added` fills.
    std::function<std::string_view(std::uint32_t)> textOf_;

private:
    // Marks an empty slot. The hash cannot do that, since 0 is a possible hash.
    static constexpr std::uint32_t kFree = UINT32_MAX;
    // Keeping the whole hash lets grow() place the entries again without reading any text.
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t index = kFree;
    };
    void grow() {
        // New slots start out as kFree through Slot's defaults.
        MappedColumn<Slot> bigger(std::max<std::size_t>(1024, slots_.size() * 2));
        const std::size_t mask = bigger.size() - 1;
        for (const Slot& s : slots_) {
            if (s.index == kFree) continue;
            // The entries are known to differ, so each one just takes the first free slot from its
            // hash on; no texts are compared.
            std::size_t i = s.hash & mask;
            while (bigger[i].index != kFree) i = (i + 1) & mask;
            bigger[i] = s;
        }
        slots_ = std::move(bigger);
    }
    MappedColumn<Slot> slots_;
    std::size_t count_ = 0;
};

// Appends to the rows' sub-id texts.
struct SubIdTexts {
    // All texts lie back to back, and ends[i] is where text i stops. "ab", "" and "c" give the
    // text "abc" with the ends 2, 2, 3, so text 1 is the empty range from 2 to 2.
    std::string& text;
    std::vector<std::uint32_t>& ends;
    // The view points into `text` and holds only until the next add(), which may move the buffer.
    std::string_view at(std::uint32_t i) const {
        const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(begin, ends[i] - begin);
    }
    void add(std::string_view s) {
        text.append(s);
        ends.push_back(static_cast<std::uint32_t>(text.size()));
    }
};

}  // namespace

// Reads one share of the ids into rows of its own, with sub-ids numbered
// in the order it met them.
struct RowsReader {
    static void reserve(AnalysisColumns& rows, std::size_t n) {
        rows.day.reserve(n);
        rows.status.reserve(n);
        rows.account.reserve(n);
        rows.program.reserve(n);
        rows.subId.reserve(n);
        rows.currency.reserve(n);
        rows.paid.reserve(n);
        rows.commission_.reserve(n);
        rows.revenue_.reserve(n);
    }

    // Runs on a reader's own thread with a connection of its own, and writes to nothing but `out`,
    // so the shares need no lock.
    static void readShare(const std::filesystem::path& file, std::int64_t firstId, std::int64_t lastId,
                          AnalysisColumns& out) {
        const auto db = openHistoryForReading(file);
        if (!db) return;
        // Each page is read once: a cache of the history's size would only
        // stay behind in the heap.
        db->exec("PRAGMA cache_size=-256");
        Statement s = db->prepare(kRows);
        s.bind(1, firstId).bind(2, lastId);
        // An upper bound: gaps in the ids and transactions marked as gone leave the share with
        // fewer rows. An empty range reserves nothing.
        reserve(out, static_cast<std::size_t>(std::max<std::int64_t>(0, lastId - firstId + 1)));
        // Euros must have index 0 before the first row, because a NULL currency is stored below as
        // a plain 0.
        out.currencies = {"EUR"};
        SubIdTexts texts{out.subIdText_, out.subIdEnds_};
        SubIdIndex index;
        // Refers to the local `texts`, which in turn refers to `out`; all of them live until the
        // loop is done.
        index.textOf_ = [&texts](std::uint32_t i) { return texts.at(i); };
        while (s.step()) {
            out.day.push_back(s.isNull(0) ? AnalysisColumns::kNoDay : static_cast<std::int32_t>(s.integer(0)));
            out.status.push_back(static_cast<std::uint8_t>(s.integer(1)));
            out.commission_.push_back(s.integer(2));  // NULL reads 0
            out.revenue_.push_back(s.integer(3));
            out.program.push_back(s.integer(4));
            out.subId.push_back(index.find(s.text(5), [&](std::string_view t) { texts.add(t); }));
            out.account.push_back(s.integer(6));
            out.currency.push_back(s.isNull(7) ? 0 : currencyIndex(out.currencies, s.text(7)));  // NULL: euros
            // Becomes true with the first row that says anything of payment, paid or not, and
            // stays so.
            out.paymentKnown |= !s.isNull(8);
            out.paid.push_back(s.isNull(8)         ? AnalysisColumns::kPaidUnknown
                               : s.integer(8) != 0 ? AnalysisColumns::kPaid
                                                   : AnalysisColumns::kNotPaid);
        }
    }

    // The currency's index, a new one when it is new; a history of more
    // currencies than a byte counts is refused rather than misread.
    static std::uint8_t currencyIndex(std::vector<std::string>& currencies, std::string_view code) {
        // Holds index 0 for euros, even where the first code to arrive is another one.
        if (currencies.empty()) currencies.emplace_back("EUR");
        // With euros alone this one comparison settles every row; otherwise it catches the
        // currency added last.
        if (code == currencies.back()) return static_cast<std::uint8_t>(currencies.size() - 1);
        for (std::size_t i = 0; i < currencies.size(); ++i)
            if (currencies[i] == code) return static_cast<std::uint8_t>(i);
        // With 255 currencies one more still fits and gets index 255; with 256 the next would wrap
        // round to 0 and pass for euros.
        if (currencies.size() > UINT8_MAX)
            throw HistoryError(SQLITE_ERROR, "Der Verlauf hat mehr als 256 Währungen; die Auswertung liest ihn nicht.");
        currencies.emplace_back(code);
        return static_cast<std::uint8_t>(currencies.size() - 1);
    }

    // Appends a share's rows, its sub-ids renumbered into the whole's.
    static void append(AnalysisColumns& to, AnalysisColumns& part, SubIdIndex& index, SubIdTexts& texts) {
        // Maps the share's sub-id numbers to the whole's. If the share has "x" as 0 and "y" as 1
        // and the whole so far has only "y" as 0, then "x" is added as 1 and the map is {1, 0}.
        MappedColumn<std::uint32_t> renumbered(part.subIdCount());
        for (std::uint32_t i = 0; i < renumbered.size(); ++i)
            renumbered[i] = index.find(part.subIdName(i), [&](std::string_view t) { texts.add(t); });
        // Swapping with an empty temporary frees the source column at once, so the share shrinks
        // while the whole grows and the two are not held in full together.
        const auto concat = [](auto& into, auto& from) {
            into.insert(into.end(), from.begin(), from.end());
            std::decay_t<decltype(from)>().swap(from);
        };
        concat(to.day, part.day);
        concat(to.status, part.status);
        to.account.append(part.account);
        to.program.append(part.program);
        // Renumbered in place before the copy, while the values are still the share's own.
        for (std::uint32_t& s : part.subId) s = renumbered[s];
        concat(to.subId, part.subId);
        // Goes by the code's text, as each share numbered its currencies in the order it met them.
        // It needs part.currencies, so it must come before the share is cleared.
        for (std::uint8_t& c : part.currency) c = currencyIndex(to.currencies, part.currencies[c]);
        concat(to.currency, part.currency);
        concat(to.paid, part.paid);
        to.paymentKnown |= part.paymentKnown;
        to.commission_.append(part.commission_);
        to.revenue_.append(part.revenue_);
        // Frees what is left, among it the sub-id texts that the views passed to find() pointed
        // into.
        part = {};
    }

    // Puts the rows of each sub-id together (a counting sort, stable): the
    // figures per sub-id are then added up in one pass from one to the
    // next, where sub-ids in the ids' order would be looked up at random in
    // a table larger than the caches.
    static void groupBySubId(AnalysisColumns& rows) {
        const std::size_t n = rows.size();
        // One entry more than there are sub-ids. The counts go in one place further on, so that
        // after the running sum start[s] is the first row of sub-id s and start[s + 1] the end of
        // its rows. Sub-ids 1, 0, 1 give the counts {0, 1, 2} and then {0, 1, 3}.
        MappedColumn<std::uint32_t> start(rows.subIdCount() + 1, 0);
        for (const std::uint32_t s : rows.subId) ++start[s + 1];
        for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
        // Copied now, because the loop that fills `from` moves each start on to the end of its
        // group.
        rows.subIdStart = start;
        MappedColumn<std::uint32_t> from(n);  // from[new place] = old place
        // Rows are taken in their old order, which keeps that order within a sub-id. For sub-ids
        // 1, 0, 1 `from` becomes {1, 0, 2}.
        for (std::size_t i = 0; i < n; ++i) from[start[rows.subId[i]]++] = static_cast<std::uint32_t>(i);
        MappedColumn<std::uint32_t>().swap(start);
        // Sorts one column at a time through a copy, so that only one column exists twice at any
        // moment.
        const auto gather = [&](auto& column) {
            std::decay_t<decltype(column)> sorted(n);
            for (std::size_t i = 0; i < n; ++i) sorted[i] = column[from[i]];
            column = std::move(sorted);
        };
        gather(rows.day);
        gather(rows.status);
        gather(rows.currency);
        gather(rows.paid);
        // With this column gone the rows cannot be grouped a second time, nor can more be
        // appended; grouping has to be the last step.
        MappedColumn<std::uint32_t>().swap(rows.subId);  // subIdStart tells it from now on
        // These columns keep oversized values aside by row number, so they reorder themselves and
        // move those values along.
        rows.account.reorder(from);
        rows.program.reorder(from);
        rows.commission_.reorder(from);
        rows.revenue_.reorder(from);
    }
};

namespace {

// If the file cannot be examined, device and inode stay 0. The count adds to the highest id:
// removing an earlier download changes the count while the highest id stays.
AnalysisRows::Stamp stampFrom(SqliteDb& db, const std::filesystem::path& historyFile) {
    AnalysisRows::Stamp stamp;
    struct stat st {};
    if (::stat(historyFile.c_str(), &st) == 0) {
        stamp.device = st.st_dev;
        stamp.inode = st.st_ino;
    }
    Statement s = db.prepare("SELECT coalesce(max(id), 0), count(*) FROM downloads");
    if (s.step()) {
        stamp.lastDownload = s.integer(0);
        stamp.downloads = s.integer(1);
    }
    return stamp;
}

}  // namespace

std::optional<AnalysisRows::Stamp> AnalysisRows::stampOf(const std::filesystem::path& historyFile) {
    const auto db = openHistoryForReading(historyFile);
    if (!db) return std::nullopt;
    return stampFrom(*db, historyFile);
}

// Columns exist from the start, so size() and columns() can follow the pointer unchecked. An
// object that has been moved from has none and may only be assigned to or destroyed.
AnalysisRows::AnalysisRows() : columns_(std::make_unique<AnalysisColumns>()) {}
AnalysisRows::AnalysisRows(AnalysisRows&&) noexcept = default;
AnalysisRows& AnalysisRows::operator=(AnalysisRows&&) noexcept = default;
// Defined here because destroying the pointer's target needs the complete AnalysisColumns, which
// the header only declares.
AnalysisRows::~AnalysisRows() = default;

std::size_t AnalysisRows::size() const { return columns_->size(); }

AnalysisRows AnalysisRows::read(const std::filesystem::path& historyFile) {
    // The shares, the sub-id index, the rows before they are grouped and the
    // readers' page caches are freed on the way; given back, they do not stay
    // with the window.
    const ReleaseFreeMemoryOnExit release;
    // Everything from here on is declared after `release` and so is destroyed before it; the
    // memory these locals free can then be given back too.
    AnalysisRows result;
    AnalysisColumns& rows = result.columns();
    rows.currencies.emplace_back("EUR");
    const auto db = openHistoryForReading(historyFile);
    if (!db) return result;
    // Taken before the rows: a download that ends while they are being read makes the file's later
    // stamp differ from this one.
    result.stamp = stampFrom(*db, historyFile);
    {
        Statement a = db->prepare("SELECT id, network, account FROM accounts ORDER BY id");
        while (a.step()) {
            const auto id = static_cast<std::size_t>(a.integer(0));
            // An account's id is its place in the vector, so the rows' account ids need no
            // translation. Ids without an account leave empty entries.
            if (id >= rows.accounts.size()) rows.accounts.resize(id + 1);
            rows.accounts[id] = {std::string(a.text(1)), std::string(a.text(2))};
        }
        // Entry 0 is the empty name, for transactions without a programme, whose NULL reads as 0.
        rows.programs.emplace_back();
        Statement p = db->prepare("SELECT id, name FROM programs ORDER BY id");
        while (p.step()) {
            const auto id = static_cast<std::size_t>(p.integer(0));
            if (id >= rows.programs.size()) rows.programs.resize(id + 1);
            rows.programs[id] = p.text(1);
        }
    }
    Statement span = db->prepare("SELECT min(id), max(id) FROM transactions");
    // Over an empty table min() still yields one row, holding NULL. The result then has its stamp,
    // accounts and programmes, but no rows.
    if (!span.step() || span.isNull(0)) return result;
    const std::int64_t lo = span.integer(0), hi = span.integer(1);

    // One reader per core, each over an equal share of the ids; they end
    // before this returns.
    const std::int64_t all = hi - lo + 1;
    // One reader per 50,000 ids, between one and the number of cores: 30,000 ids get one reader,
    // 120,000 get two if there are two cores.
    const unsigned readers = static_cast<unsigned>(std::clamp<std::int64_t>(all / 50'000, 1, availableCores()));
    // Sized before any thread starts: each reader writes to its own element, and the vectors must
    // not move meanwhile.
    std::vector<AnalysisColumns> parts(readers);
    std::vector<std::exception_ptr> errors(readers);
    {
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < readers; ++i) {
            // Each share starts right after the one before ends, whatever the remainder. Ids 1 to
            // 100,001 with two readers split into 1 to 50,000 and 50,001 to 100,001.
            const std::int64_t first = lo + all * i / readers, last = lo + all * (i + 1) / readers - 1;
            // The number and the bounds are captured by value, as the loop moves on while the
            // thread runs. An exception is kept for later, since one that left a thread would end
            // the program.
            const auto work = [&, i, first, last] {
                try {
                    RowsReader::readShare(historyFile, first, last, parts[i]);
                } catch (...) { errors[i] = std::current_exception(); }
            };
            if (i + 1 == readers) work();  // this thread is one of them
            else threads.emplace_back(work);
        }
        for (auto& t : threads) t.join();
    }
    // Only after all threads have been joined; if several readers failed, the error of the lowest
    // share is the one thrown.
    for (const auto& e : errors)
        if (e) std::rethrow_exception(e);

    std::size_t total = 0;
    for (const AnalysisColumns& p : parts) total += p.size();
    RowsReader::reserve(rows, total);
    {
        SubIdTexts texts{rows.subIdText_, rows.subIdEnds_};
        SubIdIndex index;
        index.textOf_ = [&texts](std::uint32_t i) { return texts.at(i); };
        for (AnalysisColumns& p : parts) RowsReader::append(rows, p, index, texts);
        // Shares and slot table are freed before grouping, which needs memory for its own copies.
        std::vector<AnalysisColumns>().swap(parts);
        index = {};
        rows.subIdText_.shrink_to_fit();
        rows.subIdEnds_.shrink_to_fit();
        RowsReader::groupBySubId(rows);
    }
    return result;
}

// The order of the members matters: `rows` refers into `result` and `texts` into `rows`. The
// columns lie on the heap, so the references hold even when `result` is moved.
struct AnalysisRowsBuilder::State {
    AnalysisRows result;
    AnalysisColumns& rows = result.columns();
    SubIdTexts texts{rows.subIdText_, rows.subIdEnds_};
    SubIdIndex subIds;
    std::unordered_map<std::string, std::uint16_t> accounts, programs;
};

AnalysisRowsBuilder::AnalysisRowsBuilder() : state_(std::make_unique<State>()) {
    // Captures a pointer into the State, which stays in place on the heap for as long as the
    // builder uses it.
    state_->subIds.textOf_ = [texts = &state_->texts](std::uint32_t i) { return texts->at(i); };
    state_->rows.programs.emplace_back();
    state_->rows.currencies.emplace_back("EUR");
    // Gives "" the number 0, matching the empty first entry in rows.programs.
    state_->programs.emplace("", 0);
}

AnalysisRowsBuilder::~AnalysisRowsBuilder() = default;

std::uint16_t AnalysisRowsBuilder::account(const std::string& network, const std::string& account) {
    // The tab keeps "a" with "bc" apart from "ab" with "c". A new pair's number is the vector's
    // size before it is added, which is the place push_back then gives it.
    const auto [it, added] = state_->accounts.try_emplace(network + '\t' + account,
                                                          static_cast<std::uint16_t>(state_->rows.accounts.size()));
    if (added) state_->rows.accounts.push_back({network, account});
    return it->second;
}

std::uint16_t AnalysisRowsBuilder::program(std::string_view name) {
    const auto [it, added] = state_->programs.try_emplace(std::string(name),
                                                          static_cast<std::uint16_t>(state_->rows.programs.size()));
    if (added) state_->rows.programs.emplace_back(name);
    return it->second;
}

void AnalysisRowsBuilder::add(std::optional<std::int32_t> day, std::uint8_t status, std::int64_t commission,
                              std::int64_t revenue, std::uint16_t program, std::string_view subId,
                              std::uint16_t account, std::string_view currency, std::optional<bool> paid) {
    AnalysisColumns& rows = state_->rows;
    // The currency comes first because it can be refused: the exception is then thrown before any
    // column has grown, and the columns keep equal lengths.
    rows.currency.push_back(currency.empty() ? 0 : RowsReader::currencyIndex(rows.currencies, currency));
    rows.paymentKnown |= paid.has_value();
    rows.paid.push_back(!paid   ? AnalysisColumns::kPaidUnknown
                        : *paid ? AnalysisColumns::kPaid
                                : AnalysisColumns::kNotPaid);
    rows.day.push_back(day.value_or(AnalysisColumns::kNoDay));
    rows.status.push_back(status);
    rows.commission_.push_back(commission);
    rows.revenue_.push_back(revenue);
    rows.program.push_back(program);
    rows.subId.push_back(state_->subIds.find(subId, [&](std::string_view t) { state_->texts.add(t); }));
    rows.account.push_back(account);
}

AnalysisRows AnalysisRowsBuilder::finish() {
    // Takes the columns out and drops the State, slot table included, before grouping needs its
    // memory. The builder has no State after this, so finish() is the last call it allows.
    AnalysisRows result = std::move(state_->result);
    state_.reset();
    RowsReader::groupBySubId(result.columns());
    return result;
}

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
// A small report table merged into an empty history, then again or a
// report without rows after it. The first merge stores every row as new,
// with the amounts the cells read as; the repeat finds nothing changed (by
// its walk or, for the same report bytes, without one); the empty report
// finds gone exactly the rows dated in its period. The first input byte
// picks the network, the decimal separator, whether the period is known,
// whether the repeat has the same bytes and which comes second; the rest is
// a table (see tableFromText).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "history/store/HistoryStore.h"
#include "history/merge/Merge.h"
#include "history/merge/TransactionFields.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace zelminor;

// SQLite's own memory from the C library's allocator, past the sanitizer:
// a merge prepares some dozen statements, and their mallocs through the
// sanitizer were most of its time. SQLite is not under test; the merge's
// own memory still is. A size ahead of each block, for xSize.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

void* sqliteMalloc(int n) {
    auto* p = static_cast<std::int64_t*>(__libc_malloc(static_cast<std::size_t>(n) + 8));
    if (!p) return nullptr;
    *p = n;
    return p + 1;
}
void sqliteFree(void* p) {
    if (p) __libc_free(static_cast<std::int64_t*>(p) - 1);
}
void* sqliteRealloc(void* p, int n) {
    auto* q = static_cast<std::int64_t*>(__libc_realloc(static_cast<std::int64_t*>(p) - 1, static_cast<std::size_t>(n) + 8));
    if (!q) return nullptr;
    *q = n;
    return q + 1;
}
int sqliteSize(void* p) { return p ? static_cast<int>(static_cast<std::int64_t*>(p)[-1]) : 0; }
int sqliteRoundup(int n) { return (n + 7) & ~7; }
int sqliteInit(void*) { return SQLITE_OK; }
void sqliteShutdown(void*) {}

// One history file for every input, emptied before each: the schema is
// made once, and each input starts from a history without downloads. The
// file is the process's own: it holds its lock throughout.
SqliteDb& emptyHistory() {
    static HistoryStore store = [] {
        static const sqlite3_mem_methods methods{sqliteMalloc,  sqliteFree, sqliteRealloc,  sqliteSize,
                                                 sqliteRoundup, sqliteInit, sqliteShutdown, nullptr};
        if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK) fuzz::fail("SQLite's allocator not set");
        const auto folder = fuzz::scratchFolder() / "history";
        std::filesystem::create_directories(folder);
        HistoryStore opened(folder / "history.sqlite");
        opened.db().exec("PRAGMA locking_mode=EXCLUSIVE");
        return opened;
    }();
    SqliteDb& db = store.db();
    // Every table, whatever the schema's latest step added, each before the
    // tables it refers to. Foreign keys stay on: turning them off and on
    // again has SQLite prepare every statement the merge keeps anew.
    static std::vector<Statement> empty = [&] {
        std::vector<std::pair<std::string, std::set<std::string>>> left;  // a table, those it refers to
        Statement tables =
            db.prepare("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        while (tables.step()) left.emplace_back(std::string(tables.text(0)), std::set<std::string>{});
        for (auto& [table, parents] : left) {
            Statement refs = db.prepare("SELECT \"table\" FROM pragma_foreign_key_list(?1)");
            refs.bind(1, table);
            while (refs.step())
                if (refs.text(0) != table) parents.emplace(refs.text(0));
        }
        std::vector<Statement> deletes;
        while (!left.empty()) {
            const auto next = std::find_if(left.begin(), left.end(), [&](const auto& t) {
                return std::none_of(left.begin(), left.end(), [&](const auto& o) { return o.second.contains(t.first); });
            });
            if (next == left.end()) fuzz::fail("tables that refer to each other in a circle");
            deletes.push_back(db.prepare("DELETE FROM \"" + next->first + "\""));
            left.erase(next);
        }
        return deletes;
    }();
    db.exec("BEGIN");
    for (Statement& d : empty) d.run();
    db.exec("COMMIT");
    return db;
}

struct Expected {
    std::int64_t rows = 0, unreadable = 0, inPeriod = 0;
    __int128 commission = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned mode = data[0];
    const NetworkInfo& network = networkInfo(mode & 1 ? Network::Adcell : Network::Superclix);
    const ResultTable table =
        fuzz::tableFromText({reinterpret_cast<const char*>(data + 1), size - 1}, network.shape.columns);
    const bool period = mode & 4;
    const std::string sha256 = mode & 8 ? "bytes" : "";
    MergeInput in{.network = network,
                  .account = "konto",
                  .table = table,
                  .firstRow = 1,
                  .endRow = std::max(1, table.rowCount() - network.trailingNonTransactions),
                  .regional = RegionalSettings{mode & 2 ? "." : ","},
                  .periodStart = period ? std::optional(daysFromCivil(2024, 3, 1)) : std::nullopt,
                  .periodEnd = period ? std::optional(daysFromCivil(2024, 3, 31)) : std::nullopt,
                  .startedAt = "2024-04-01T10:00:00+02:00",
                  .reportSha256 = [&] { return sha256; },
                  .progress = {}};

    // What the rows are, cell by cell, by the history's own readings.
    Expected expected;
    const TransactionColumns columns = findTransactionColumns(table, network);
    const auto cell = [&](int column, int row) { return column >= 0 ? table.cell(column, row) : std::string_view{}; };
    for (int r = in.firstRow; r < in.endRow; ++r) {
        ++expected.rows;
        for (const int c : {columns.commission, columns.revenue}) {
            const auto cents = readCents(cell(c, r), in.regional).cents;
            expected.unreadable += unreadableAmount(cents, cell(c, r));
            if (c == columns.commission) expected.commission += cents.value_or(0);
        }
        const auto day = parseDay(cell(columns.date, r));
        expected.inPeriod += day && in.periodStart && *day >= *in.periodStart && *day <= *in.periodEnd;
    }

    SqliteDb& db = emptyHistory();
    const MergeResult first = mergeReport(db, in);
    const ChangeCounts& c = first.counts;
    if (!first.firstOfAccount || first.rows != expected.rows || c.newCount != expected.rows || c.statusCount ||
        c.amountCount || c.goneCount)
        fuzz::fail("the first merge did not store every row as new");
    if (first.unreadableAmounts != expected.unreadable) fuzz::fail("unreadable amounts miscounted");
    if (c.newCents != expected.commission) fuzz::fail("new commission is not the sum of the cells");
    Statement stored = db.prepare(
        "SELECT commission_cents FROM transactions t JOIN accounts a ON a.id = t.account_id WHERE a.account = ?1");
    stored.bind(1, in.account);
    std::int64_t storedRows = 0;
    __int128 storedCommission = 0;
    for (; stored.step(); ++storedRows) storedCommission += stored.optInteger(0).value_or(0);
    if (storedRows != expected.rows || storedCommission != expected.commission)
        fuzz::fail("the stored rows are not the report's");

    if (!(mode & 16)) {
        const MergeResult again = mergeReport(db, in);
        if (again.firstOfAccount || again.rows != expected.rows || again.counts.any() ||
            again.unreadableAmounts != expected.unreadable)
            fuzz::fail("the same report merged again changed something");
    } else {
        in.endRow = in.firstRow;
        const MergeResult empty = mergeReport(db, in);
        if (empty.firstOfAccount || empty.rows != 0 || empty.counts.goneCount != expected.inPeriod ||
            empty.counts.newCount || empty.counts.statusCount || empty.counts.amountCount)
            fuzz::fail("the empty report found other rows gone than those of its period");
    }
    return 0;
}

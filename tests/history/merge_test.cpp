// SPDX-License-Identifier: GPL-3.0-or-later
// Downloads merged one after the other: what each finds changed, as the
// public views show it through the sqlite3 shell.
#include <gtest/gtest.h>

#include "tests/history/HistoryFixture.h"
#include "tests/support/CaseName.h"

namespace zelminor {
namespace {

using test::Download;
using test::PrintTo;
using test::superclixLine;

// One row of the table. The downloads are merged in order into the same account, and only what the
// last merge recorded is compared; the earlier ones just build the stored state it is measured
// against.
struct ChangeCase {
    const char* name;
    Network network;
    std::vector<Download> downloads;
    // Compared as a whole list, so order and number of entries count, and an empty list means the
    // last merge recorded nothing. SQL NULL shows as the text NULL, while an empty number stays
    // empty, as in "gone||offen|NULL|100|NULL".
    std::vector<std::string> lastChanges;  // kind|number|old status|new status|old cents|new cents
};

class Changes : public test::HistoryTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(Changes, OfTheLatestDownload) {
    for (const Download& d : GetParam().downloads) merge(GetParam().network, d);
    EXPECT_EQ(latestChanges(), GetParam().lastChanges);
}

// The starting state most cases share: one open transaction of 1250 cents, dated inside the
// fixture's default period of March 2024.
const Download kOneOpen{{superclixLine("1001", "offen", "2024-03-05", "12,50")}};

// A download written {{}} has no lines but still covers March, so each stored row dated in March
// and not yet gone is reported as gone. A row that comes back is "new" but keeps its old status
// and cents, since the stored row outlives its absence. In identical_lines_count_apart, 1001 is
// doubled both times and matches, while 1002 goes from one line to two: its key changes from the
// number to the line, which gives one gone and two new. A row without a number acts likewise, so a
// changed status is gone plus new.
INSTANTIATE_TEST_SUITE_P(
    Cases, Changes,
    ::testing::Values(
        ChangeCase{"first_download_is_all_new",
                   Network::Superclix,
                   {{{superclixLine("1001", "offen", "2024-03-05", "12,50"),
                      superclixLine("1002", "storniert", "2024-03-06", "1,00")}}},
                   {"new|1001|NULL|offen|NULL|1250", "new|1002|NULL|storniert|NULL|100"}},
        ChangeCase{"new",
                   Network::Superclix,
                   {kOneOpen,
                    {{superclixLine("1001", "offen", "2024-03-05", "12,50"),
                      superclixLine("1002", "offen", "2024-03-07", "2,50")}}},
                   {"new|1002|NULL|offen|NULL|250"}},
        ChangeCase{"offen_to_freigegeben",
                   Network::Superclix,
                   {kOneOpen, {{superclixLine("1001", "freigegeben", "2024-03-05", "12,50")}}},
                   {"status|1001|offen|freigegeben|1250|1250"}},
        ChangeCase{"offen_to_storniert",
                   Network::Superclix,
                   {kOneOpen, {{superclixLine("1001", "storniert", "2024-03-05", "12,50")}}},
                   {"status|1001|offen|storniert|1250|1250"}},
        ChangeCase{"amount",
                   Network::Superclix,
                   {kOneOpen, {{superclixLine("1001", "offen", "2024-03-05", "13,00")}}},
                   {"amount|1001|offen|offen|1250|1300"}},
        ChangeCase{"nothing_changed", Network::Superclix, {kOneOpen, kOneOpen}, {}},
        ChangeCase{"gone_inside_the_period", Network::Superclix, {kOneOpen, {{}}},
                   {"gone|1001|offen|NULL|1250|NULL"}},
        ChangeCase{"not_gone_outside_the_period",
                   Network::Superclix,
                   {kOneOpen, {{}, "2024-04-01", "2024-04-30"}},
                   {}},
        // The period's first and last day count; the days just outside do not.
        ChangeCase{"gone_on_the_periods_bounds",
                   Network::Superclix,
                   {{{superclixLine("1001", "offen", "2024-02-29", "1,00"),
                      superclixLine("1002", "offen", "2024-03-01", "2,00"),
                      superclixLine("1003", "offen", "2024-03-31", "3,00"),
                      superclixLine("1004", "offen", "2024-04-01", "4,00")}},
                    {{}}},
                   {"gone|1002|offen|NULL|200|NULL", "gone|1003|offen|NULL|300|NULL"}},
        ChangeCase{"gone_is_told_once", Network::Superclix, {kOneOpen, {{}}, {{}}}, {}},
        ChangeCase{"back_after_gone_is_new_again", Network::Superclix, {kOneOpen, {{}}, kOneOpen},
                   {"new|1001|offen|offen|1250|1250"}},
        ChangeCase{"unreadable_amount_is_null",
                   Network::Superclix,
                   {kOneOpen, {{superclixLine("1001", "offen", "2024-03-05", "zwölf")}}},
                   {"amount|1001|offen|offen|1250|NULL"}},
        // Rows that share a number are keyed by their line: a changed status
        // is one line gone and another new.
        ChangeCase{"repeated_number",
                   Network::Superclix,
                   {{{superclixLine("1001", "offen", "2024-03-05", "1,00"),
                      superclixLine("1001", "offen", "2024-03-06", "2,00")}},
                    {{superclixLine("1001", "freigegeben", "2024-03-05", "1,00"),
                      superclixLine("1001", "offen", "2024-03-06", "2,00")}}},
                   {"gone|1001|offen|NULL|100|NULL", "new|1001|NULL|freigegeben|NULL|100"}},
        ChangeCase{"identical_lines_count_apart",
                   Network::Superclix,
                   {{{superclixLine("1001", "offen", "2024-03-05", "1,00"),
                      superclixLine("1001", "offen", "2024-03-05", "1,00"),
                      superclixLine("1002", "offen", "2024-03-05", "1,00")}},
                    {{superclixLine("1001", "offen", "2024-03-05", "1,00"),
                      superclixLine("1001", "offen", "2024-03-05", "1,00"),
                      superclixLine("1002", "offen", "2024-03-05", "1,00"),
                      superclixLine("1002", "offen", "2024-03-05", "1,00")}}},
                   {"gone|1002|offen|NULL|100|NULL", "new|1002|NULL|offen|NULL|100", "new|1002|NULL|offen|NULL|100"}},
        ChangeCase{"missing_number",
                   Network::Superclix,
                   {{{superclixLine("", "offen", "2024-03-05", "1,00")}},
                    {{superclixLine("", "storniert", "2024-03-05", "1,00")}}},
                   {"gone||offen|NULL|100|NULL", "new||NULL|storniert|NULL|100"}},
        // Adcell: the totals line is no transaction; "bestätigt" is approved.
        ChangeCase{"adcell_bestaetigt",
                   Network::Adcell,
                   {{{"A1;05.03.2024 10:00;Shop;offen;1;2;0;1;100,00;10,00;s1;"}},
                    {{"A1;05.03.2024 10:00;Shop;best\xE4tigt;1;2;0;1;100,00;10,00;s1;"}}},
                   {"status|A1|offen|freigegeben|1000|1000"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An account's last download again, byte for byte, in the same period and
// read the same way, is taken as unchanged without a walk. A stored amount
// changed behind the merge's back, its fingerprint cleared, shows which
// merges walked: a walk finds it, the shortcut does not.
struct AgainCase {
    const char* name;
    Download again;
    const char* sqlBefore;  // run through the shell before the second merge
    // True when the second merge is expected to report the altered amount, which only a walk can
    // notice.
    bool walked;
};

class Again : public test::HistoryTest, public ::testing::WithParamInterface<AgainCase> {};

// The fixture's history starts out empty, so the second merge is download 2, the id the query asks
// for.
TEST_P(Again, IsWalkedUnlessBytesPeriodAndReadingAreTheSame) {
    merge(Network::Superclix, kOneOpen);
    // Setting the amount to 999 alone would not do: a walk passes by rows whose fingerprint still
    // matches their cells. With cells_hash NULL it reads the row again, gets 1250 and records an
    // amount change. The case's own SQL runs after this, in the same shell call.
    shell(std::string("UPDATE transactions SET commission_cents = 999, cells_hash = NULL; ") + GetParam().sqlBefore);
    merge(Network::Superclix, GetParam().again);
    EXPECT_EQ(shell("SELECT count(*) FROM changes WHERE download_id = 2 AND kind = 'amount'"),
              std::vector<std::string>{GetParam().walked ? "1" : "0"});
}

// Takes its download by value, like the two helpers below, so the shared kOneOpen stays as it is.
// The row of 2024-03-05 lies in both periods; the end date alone makes the difference.
Download withPeriod(Download d, const char* end) {
    d.periodEnd = end;
    return d;
}

// The line still says "12,50", so the amount may be read differently. The test asks only whether
// an amount change was recorded, not which value it holds.
Download withDecimalPoint(Download d) {
    d.decimalSeparator = ".";
    return d;
}

// Makes the merge see other bytes while the lines stay the same. The string has 64 characters, the
// length of a SHA-256 digest in hex.
Download withSha256(Download d) {
    d.sha256 = std::string(64, 'f');
    return d;
}

// Only the first case may take the shortcut; each of the others upsets one of its conditions. In
// the last one the download itself is identical, but the stored reading is NULL and matches
// nothing, so the merge has to walk.
INSTANTIATE_TEST_SUITE_P(Cases, Again,
                         ::testing::Values(AgainCase{"the_same", kOneOpen, "", false},
                                           AgainCase{"other_period", withPeriod(kOneOpen, "2024-03-30"), "", true},
                                           AgainCase{"other_decimal_point", withDecimalPoint(kOneOpen), "", true},
                                           AgainCase{"other_bytes", withSha256(kOneOpen), "", true},
                                           AgainCase{"read_by_an_older_program", kOneOpen,
                                                     "UPDATE downloads SET reading = NULL", true}),
                         [](const auto& info) { return std::string(info.param.name); });

using Merge = test::HistoryTest;

// A walk reads a row again only where its cells differ from those it was
// stored from: a stored amount changed behind the merge's back stays until
// the row's cells change, and other bytes of the same value are no change.
TEST_F(Merge, ReadsARowAgainOnlyWhenItsCellsChanged) {
    merge(Network::Superclix, {{superclixLine("1001", "offen", "2024-03-05", "12,50"),
                                superclixLine("1002", "offen", "2024-03-05", "1,00")}});
    // Here the fingerprint is left in place, unlike in the Again test, so row 1001 still looks
    // unchanged to a walk.
    shell("UPDATE transactions SET commission_cents = 999 WHERE tx_key = '1001'");
    // Sorted by key, so index 0 is 1001 and index 1 is 1002 in both snapshots.
    const auto fingerprints = [&] { return shell("SELECT cells_hash FROM transactions ORDER BY tx_key"); };
    const auto before = fingerprints();
    // Writing 1002's amount as "1,0" does two things: it changes the bytes, so that the merge
    // walks at all, and it changes that row's cells without changing the value of 100 cents.
    merge(Network::Superclix, {{superclixLine("1001", "offen", "2024-03-05", "12,50"),
                                superclixLine("1002", "offen", "2024-03-05", "1,0")}});
    // Empty for two reasons: 1001 is passed by, so its 999 goes unnoticed, and 1002 is read again
    // but comes to the same amount.
    EXPECT_EQ(latestChanges(), std::vector<std::string>{});
    const auto after = fingerprints();
    EXPECT_EQ(after[0], before[0]);
    // The new fingerprint is stored even though no change is recorded; otherwise 1002 would be
    // read again by each later walk.
    EXPECT_NE(after[1], before[1]);
    merge(Network::Superclix, {{superclixLine("1001", "offen", "2024-03-05", "12,5"),
                                superclixLine("1002", "offen", "2024-03-05", "1,0")}});
    // "12,5" differs from the stored cell "12,50", so 1001 is read at last. The old amount
    // reported is the altered 999, not the 1250 first merged.
    EXPECT_EQ(latestChanges(), std::vector<std::string>{"amount|1001|offen|offen|999|1250"});
}

// The history after a download taken as unchanged is the one a walk leaves:
// with a transaction gone, one outside the period and an unreadable amount.
TEST_F(Merge, AnUnchangedDownloadLeavesWhatAWalkWould) {
    // Each row takes its own path in the next merge: 1001 changes status, 1002 goes missing, 1003
    // is missing too but dated outside March, and 1004 has an amount that cannot be read.
    const Download first{{superclixLine("1001", "offen", "2024-03-05", "12,50"),
                          superclixLine("1002", "offen", "2024-03-06", "1,00"),
                          superclixLine("1003", "offen", "2024-04-02", "2,00"),
                          superclixLine("1004", "offen", "2024-03-07", "zwölf")}};
    // 1005 is new, and its 12.5 cents must be rounded, so the download counters hold both an
    // unreadable and a rounded amount.
    const Download second{{superclixLine("1001", "freigegeben", "2024-03-05", "12,50"),
                           superclixLine("1004", "offen", "2024-03-07", "zwölf"),
                           superclixLine("1005", "offen", "2024-03-08", "0,125")}};
    // Builds a history from nothing out of three merges and returns it as text. Only the third
    // download differs between the two calls.
    const auto history = [&](const Download& third) {
        // The database goes together with SQLite's write-ahead log and shared-memory files, since
        // a log left behind must not meet a fresh database. Removing a file that does not exist is
        // no error, so the first call works too.
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file().string() + suffix);
        merge(Network::Superclix, first);
        merge(Network::Superclix, second);
        merge(Network::Superclix, third);
        // The report's hash is left out of the columns taken from downloads, because it differs
        // between the two runs by design.
        return shell(
            "SELECT * FROM transactions_current ORDER BY key; SELECT * FROM changes ORDER BY download_id, number, kind; "
            "SELECT id, rows, unreadable_amounts, rounded_amounts, new_count, status_count, amount_count, gone_count "
            "FROM downloads");
    };
    // The same lines under another hash: this third merge has to walk, while merging second again
    // takes the shortcut.
    Download walked = second;
    walked.sha256 = std::string(64, 'f');
    // The compiler may run the two calls in either order; that does no harm, as each starts by
    // deleting the files.
    EXPECT_EQ(history(second), history(walked));
}

// Every download counts the amounts it rounded to cents: the one that read
// them, one whose rows are passed by unread, one with the same bytes.
TEST_F(Merge, RoundedAmountsAreCountedByEveryDownload) {
    // Two of the four amounts fall between cents, "12,345" and "-0,005". "1e2" and "1.234,50 EUR"
    // are unusual to read but exact, so they do not count as rounded.
    Download d{{superclixLine("1001", "offen", "2024-03-05", "12,345"),
                superclixLine("1002", "offen", "2024-03-06", "-0,005"),
                superclixLine("1003", "offen", "2024-03-07", "1e2"),
                superclixLine("1004", "offen", "2024-03-08", "1.234,50 EUR")}};
    // Hashes are set by hand here so that the test decides which merges see the same bytes.
    d.sha256 = std::string(64, 'a');
    merge(Network::Superclix, d);
    d.sha256 = std::string(64, 'b');  // other bytes, the same cells: passed by
    merge(Network::Superclix, d);
    merge(Network::Superclix, d);  // the same bytes: not walked
    // The columns are id, rows, unreadable and rounded. The counts must be the same on all three
    // paths, so a merge that reads no amount still has to carry the two roundings forward.
    EXPECT_EQ(shell("SELECT id, rows, unreadable_amounts, rounded_amounts FROM downloads ORDER BY id"),
              (std::vector<std::string>{"1|4|0|2", "2|4|0|2", "3|4|0|2"}));
    // Halves round away from zero: 1234.5 cents become 1235, and -0.5 becomes -1.
    EXPECT_EQ(shell("SELECT number, commission_cents FROM transactions_current ORDER BY number"),
              (std::vector<std::string>{"1001|1235", "1002|-1", "1003|10000", "1004|123450"}));
}

TEST_F(Merge, StoresTheTransactionAsLastSeenInThePublicView) {
    // The umlauts are single Latin-1 bytes, which the view gives back as UTF-8. A hex escape in
    // C++ swallows any hex digits that follow it, so take care when a letter from a to f comes
    // next.
    merge(Network::Adcell, {{"A1;05.03.2024 10:00;G\xE4rten & S\xF6hne;best\xE4tigt;1;2;0;1;1.234,50;12,34;s1;",
                             "A2;06.03.2024 10:00;Shop;abgelehnt;1;2;0;1;5,00;0,50;;"}});
    merge(Network::Adcell, {{"A1;05.03.2024 10:00;G\xE4rten & S\xF6hne;best\xE4tigt;1;2;0;1;1.234,50;12,34;s1;"}});
    // Being seen again moves A1's last_download to 2 but leaves last_changed_download at 1. A2 is
    // gone: it keeps its last status and amounts, only gone_download is set to 2, and its
    // last_changed_download stays 1. The empty sub id becomes NULL, and the network's own word
    // remains in report_status beside the common status.
    EXPECT_EQ(shell("SELECT network, account, number, status, report_status, commission_cents, revenue_cents, date, "
                    "program, sub_id, first_download, last_download, last_changed_download, gone_download "
                    "FROM transactions_current ORDER BY number"),
              (std::vector<std::string>{
                  "adcell|konto|A1|freigegeben|bestätigt|1234|123450|2024-03-05|Gärten & Söhne|s1|1|2|1|NULL",
                  "adcell|konto|A2|storniert|abgelehnt|50|500|2024-03-06|Shop|NULL|1|1|1|2"}));
    EXPECT_EQ(shell("SELECT id, network, account, period_start, period_end, rows, length(report_sha256) FROM downloads"),
              (std::vector<std::string>{"1|adcell|konto|2024-03-01|2024-03-31|2|64",
                                        "2|adcell|konto|2024-03-01|2024-03-31|1|64"}));
}

TEST_F(Merge, AccountsAndNetworksKeepTheirOwnHistories) {
    merge(Network::Superclix, test::Download{{superclixLine("1001", "offen", "2024-03-05", "1,00")}}, "anna");
    // Same network and same number as anna's row. Were the histories shared, this would be a
    // status change from offen to storniert instead of a new transaction.
    const MergeResult bert =
        merge(Network::Superclix, test::Download{{superclixLine("1001", "storniert", "2024-03-05", "1,00")}}, "bert");
    EXPECT_TRUE(bert.firstOfAccount);
    EXPECT_EQ(bert.counts.newCount, 1);
    EXPECT_EQ(bert.counts.statusCount, 0);
    EXPECT_EQ(shell("SELECT account, status FROM transactions_current ORDER BY account"),
              (std::vector<std::string>{"anna|offen", "bert|storniert"}));
}

TEST_F(Merge, CountsAndSumsTheChangesForTheSummaryLine) {
    merge(Network::Superclix, {{superclixLine("1", "offen", "2024-03-05", "10,00"),
                                superclixLine("2", "offen", "2024-03-05", "20,00"),
                                superclixLine("3", "offen", "2024-03-05", "1,00")}});
    // Against the first download, 1 is approved, 2 is cancelled, 3 is missing and so gone, and 4
    // is new with 34,50.
    const MergeResult r = merge(Network::Superclix, {{superclixLine("1", "freigegeben", "2024-03-05", "10,00"),
                                                      superclixLine("2", "storniert", "2024-03-05", "20,00"),
                                                      superclixLine("4", "offen", "2024-03-05", "34,50")}});
    // Only new, approved and cancelled carry a sum; changed amounts and gone rows are just
    // counted. The cancelled 3 in the stored rows does not exist: the missing row shows up as
    // "entfallen" alone.
    EXPECT_EQ(changeSummaryLine(r.counts),
              "1 neu (34,50 €) · 1 freigegeben (10,00 €) · 1 storniert (20,00 €) · 0 Betrag geändert · 1 entfallen");
    EXPECT_EQ(shell("SELECT new_count, new_commission_cents, approved_count, cancelled_count, gone_count "
                    "FROM downloads WHERE id = 2"),
              (std::vector<std::string>{"1|3450|1|1|1"}));
}

TEST_F(Merge, ACancelRollsEverythingBack) {
    merge(Network::Superclix, kOneOpen);
    test::Download big;
    // Many rows, so that the merge reports progress at least once and there is work to undo.
    for (int i = 0; i < 40000; ++i) big.lines.push_back(superclixLine(std::to_string(i), "offen", "2024-03-05", "1,00"));
    int calls = 0;
    EXPECT_THROW(merge(Network::Superclix, big, "konto", [&](const Progress& p) {
        EXPECT_EQ(p.phase, Phase::History);
        // False asks the merge to stop. The first call already gives 1 < 1, so the merge is
        // cancelled at its first report.
        return ++calls < 1;
    }),
                 Cancelled);
    // After a refusal the callback must not be called again.
    EXPECT_EQ(calls, 1);
    // What is left is the state after kOneOpen: neither the download's own record nor any of its
    // rows may survive the cancel.
    EXPECT_EQ(shell("SELECT count(*) FROM downloads; SELECT count(*) FROM transactions"),
              (std::vector<std::string>{"1", "1"}));
}

TEST_F(Merge, TheWalkReadsStoredRowsInTheirIndexOrder) {
    merge(Network::Superclix, kOneOpen);
    // A range of hashes through the index, and no temporary b-tree for the
    // ORDER BY: the merge reads in the index's order.
    const auto plan = shell(
        "EXPLAIN QUERY PLAN SELECT key_hash, tx_key FROM transactions WHERE account_id = 1 "
        "AND key_hash BETWEEN -5 AND 5 ORDER BY key_hash, tx_key");
    // Has to be an ASSERT, because back() on an empty plan below would be undefined.
    ASSERT_FALSE(plan.empty());
    // This is SQLite's own wording. It shows that both the account and the hash range are looked
    // up through the index, not filtered afterwards.
    EXPECT_NE(plan.back().find("INDEX transactions_by_key (account_id=? AND key_hash>? AND key_hash<?)"),
              std::string::npos)
        << plan.back();
    for (const std::string& line : plan) EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << line;
}

// Enough rows for the stored ones to be read in many ranges of hashes, on
// helper threads with connections of their own: every change is found once,
// and the other account's rows are no part of it.
TEST_F(Merge, ALargeDownloadFindsWhatAPlainLoopFinds) {
    constexpr int kRows = 30000, kAdded = 500;
    const auto line = [](int i, const char* status, const char* cents) {
        return superclixLine(std::to_string(i), status, "2024-03-05", cents);
    };
    Download first, second;
    for (int i = 0; i < kRows; ++i) first.lines.push_back(line(i, "offen", "1,00"));
    merge(Network::Superclix, first);
    // The same rows under a second account, as bystanders. This is download 2, which makes the
    // merge under test download 3.
    merge(Network::Superclix, first, "andere");
    int status = 0, amount = 0, gone = 0;
    for (int i = 0; i < kRows; ++i) {
        // Tested first and left with continue, because a missing row can have no other change:
        // 1001 is divisible by 7, 11 and 13 and counts only as gone.
        if (i % 13 == 0) {
            ++gone;
            continue;
        }
        // Status and amount are counted apart, as one row can have both: 77 becomes freigegeben
        // and 2,00, and gives two entries in changes.
        status += i % 7 == 0;
        amount += i % 11 == 0;
        second.lines.push_back(line(i, i % 7 == 0 ? "freigegeben" : "offen", i % 11 == 0 ? "2,00" : "1,00"));
    }
    // The numbers go on from kRows, so none of these rows meets a stored one.
    for (int i = kRows; i < kRows + kAdded; ++i) second.lines.push_back(line(i, "offen", "1,00"));
    const MergeResult r = merge(Network::Superclix, second);
    EXPECT_EQ(r.counts.statusCount, status);
    EXPECT_EQ(shell("SELECT kind, count(*) FROM changes WHERE download_id = 3 GROUP BY kind ORDER BY kind"),
              (std::vector<std::string>{"amount|" + std::to_string(amount), "gone|" + std::to_string(gone),
                                        "new|" + std::to_string(kAdded), "status|" + std::to_string(status)}));
    // Gone rows stay in the view with their last amount, so konto has kRows + kAdded rows of 100
    // cents, plus another 100 for each amount raised to 2,00. The account andere must be exactly
    // as it was merged.
    EXPECT_EQ(shell("SELECT account, count(*), sum(commission_cents) FROM transactions_current GROUP BY account"),
              (std::vector<std::string>{"andere|" + std::to_string(kRows) + "|" + std::to_string(100 * kRows),
                                        "konto|" + std::to_string(kRows + kAdded) + "|" +
                                            std::to_string(100 * (kRows + kAdded) + 100 * amount)}));
}

}  // namespace
}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
// Reports that name their currency and say what is paid: the history keeps
// both as the public view shows them through the sqlite3 shell, finds what
// became paid, and keeps the euro-only reports and older files as they were.
#include <gtest/gtest.h>

#include "history/store/ChangeQueries.h"
#include "history/store/Schema.h"
#include "tests/history/HistoryFixture.h"
#include "tests/support/CaseName.h"

namespace zelminor {
namespace {

using test::CurrencyLine;
using test::PrintTo;
using test::superclixLine;
using Currencies = test::HistoryTest;

TEST_F(Currencies, TheColumnsOfATableThatNamesItsCurrencyReadBack) {
    mergeCurrencyTable({{"1", "freigegeben", "2024-03-05", "12,00", "USD", "ja", "2024-03-10T12:00:00"},
                        {"2", "storniert", "2024-03-06", "3,50", "EUR", "nein", "", "Doppelte Bestellung"},
                        {"3", "offen", "2024-03-07", "1,00", "", "?"}});
    EXPECT_EQ(shell("SELECT number, currency, commission_cents, validated_at, decline_reason, paid, payment_id, "
                    "click_date FROM transactions_current ORDER BY number"),
              (std::vector<std::string>{"1|USD|1200|2024-03-10|NULL|1|NULL|2024-03-01",
                                        "2|EUR|350|NULL|Doppelte Bestellung|0|NULL|2024-03-01",
                                        "3|EUR|100|NULL|NULL|NULL|NULL|2024-03-01"}));
}

// Superclix names a "Klickdatum" too: in a report without a currency it is
// no click date, and nothing there is paid or unpaid.
TEST_F(Currencies, SuperclixAndAdcellRowsAreInEurosAndSayNothingOfPayment) {
    merge(Network::Superclix, {{"1001;offen;2024-03-05;10:00;12,50;100,00;Shop;1;sub1;2024-03-04 08:00;;;"}});
    merge(Network::Adcell, {{"7001;2024-03-05;Shop;offen;1;0;0;1;100,00;12,50;sub1;"}});
    EXPECT_EQ(shell("SELECT network, number, date, currency, paid, validated_at, click_date FROM "
                    "transactions_current ORDER BY network"),
              (std::vector<std::string>{"adcell|7001|2024-03-05|EUR|NULL|NULL|NULL",
                                        "superclix|1001|2024-03-05|EUR|NULL|NULL|NULL"}));
}

struct PaidCase {
    const char* name;
    std::string before, now;                 // the "Bezahlt" cell of the two downloads
    std::vector<std::string> changes;        // of the second
    std::int64_t paidCount;
};

class BecomingPaid : public test::HistoryTest, public ::testing::WithParamInterface<PaidCase> {};

TEST_P(BecomingPaid, IsOnePaidChange) {
    const PaidCase& c = GetParam();
    mergeCurrencyTable({{"1", "freigegeben", "2024-03-05", "12,00", "USD", c.before}});
    const MergeResult r = mergeCurrencyTable({{"1", "freigegeben", "2024-03-05", "12,00", "USD", c.now}});
    EXPECT_EQ(latestChanges(), c.changes);
    EXPECT_EQ(r.counts.paidCount, c.paidCount);
    EXPECT_EQ(shell("SELECT paid_count FROM downloads WHERE id = 2"),
              std::vector<std::string>{std::to_string(c.paidCount)});
}

INSTANTIATE_TEST_SUITE_P(Cases, BecomingPaid,
                         ::testing::Values(PaidCase{"not_paid_to_paid", "nein", "ja",
                                                    {"paid|1|freigegeben|freigegeben|1200|1200"}, 1},
                                           PaidCase{"unsaid_to_paid", "", "ja",
                                                    {"paid|1|freigegeben|freigegeben|1200|1200"}, 1},
                                           PaidCase{"paid_stays_paid", "ja", "ja", {}, 0},
                                           PaidCase{"paid_to_not_paid", "ja", "nein", {}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The counts' amounts per currency: euros and dollars are never added.
TEST_F(Currencies, TheChangesLineNamesEachCurrencysAmount) {
    mergeCurrencyTable({{"1", "freigegeben", "2024-03-05", "12,00", "USD", "nein"},
                        {"2", "freigegeben", "2024-03-05", "100,00", "EUR", "nein"},
                        {"3", "freigegeben", "2024-03-05", "20,00", "EUR", "nein"}});
    const MergeResult r = mergeCurrencyTable({{"1", "freigegeben", "2024-03-05", "12,00", "USD", "ja"},
                                              {"2", "freigegeben", "2024-03-05", "100,00", "EUR", "ja"},
                                              {"3", "freigegeben", "2024-03-05", "20,00", "EUR", "ja"},
                                              {"4", "offen", "2024-03-06", "5,00", "GBP", "nein"}});
    EXPECT_EQ(changeSummaryLine(r.counts),
              "1 neu (5,00 GBP) · 0 freigegeben (0,00 €) · 0 storniert (0,00 €) · 0 Betrag geändert · 0 entfallen · "
              "3 bezahlt (120,00 €, 12,00 USD)");
    // The list of downloads reads the same sums back.
    HistoryStore store(file());
    const std::vector<DownloadInfo> list = listDownloads(store.db(), "waehrungsnetz");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().counts.currencies, r.counts.currencies);
    EXPECT_EQ(list.front().changes(), 4);
    EXPECT_EQ(shell("SELECT paid_count, paid_commission_cents, new_commission_cents FROM downloads WHERE id = 2"),
              std::vector<std::string>{"3|12000|0"});
}

// A file of the schema before: every row in euros, nothing said of payment,
// its log kept, and the kind 'paid' admitted from then on.
class OlderEuroFile : public test::HistoryTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OlderEuroFile, IsBroughtForwardInEuros) {
    std::filesystem::create_directories(file().parent_path());
    const auto made = test::sqliteShell(file(), std::string(".read " ZELMINOR_HISTORY_FIXTURES "/") + GetParam());
    ASSERT_TRUE(made.empty()) << made.front();
    const std::vector<std::string> log = shell("SELECT * FROM changes ORDER BY download_id, number, kind");
    { HistoryStore store(file()); }
    EXPECT_EQ(shell("PRAGMA user_version"), std::vector<std::string>{std::to_string(latestSchemaVersion())});
    EXPECT_EQ(shell("SELECT DISTINCT currency, quote(paid), quote(click_date) FROM transactions_current"),
              std::vector<std::string>{"EUR|NULL|NULL"});
    EXPECT_EQ(shell("SELECT * FROM changes ORDER BY download_id, number, kind"), log);
    mergeCurrencyTable({{"1", "freigegeben", "2024-03-05", "1,00", "USD", "nein"}});
    mergeCurrencyTable({{"1", "freigegeben", "2024-03-05", "1,00", "USD", "ja"}});
    EXPECT_EQ(latestChanges(), std::vector<std::string>{"paid|1|freigegeben|freigegeben|100|100"});
}

INSTANTIATE_TEST_SUITE_P(Versions, OlderEuroFile, ::testing::Values("version3.sql", "version4.sql"),
                         [](const auto& info) { return std::string(info.param).substr(0, 8); });

}  // namespace
}  // namespace zelminor

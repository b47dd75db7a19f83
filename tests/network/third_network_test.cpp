// SPDX-License-Identifier: GPL-3.0-or-later
// A third network, added only where the README's list of common changes
// says (its enum value, its row, its base URL setting; it speaks Superclix's
// format, so it needs no routine of its own): a whole download for it keeps
// to its own folder, files, account file and history key.
#include <gtest/gtest.h>

#include "account/AccountFile.h"
#include "history/store/HistoryStore.h"
#include "run/ReportRun.h"
#include "tests/support/ReportFixture.h"
#include "tests/support/SqliteShell.h"

namespace zelminor::test {
namespace {

static_assert(kNetworkCount == 4, "this build knows the test network");

class ThirdNetworkTest : public ReportFixture {
protected:
    TempDir keys;
    PasswordProtection protection{keys.path()};
};

TEST_F(ThirdNetworkTest, ADownloadKeepsToItsOwnFilesAccountAndHistoryKey) {
    ctx.settings.testnetzBaseUrl = server.baseUrl();
    const std::string report =
        "Nummer;Status;Datum;x;Provision;Umsatz;x;x;x;x;x;x;\r\n7;offen;2024-03-05;;1,50;10,00;;;;;;;\r\n";
    server.enqueue(httpAnswer(200, "OK", report));
    const RunResult done = runReport(ctx, Network::Testnetz, {"anna", "pw", "2024-03-01", "2024-03-31"}, protection);
    ASSERT_TRUE(done.reportDone);
    ASSERT_TRUE(done.history.merged) << done.history.error;

    EXPECT_EQ(requestLine(0).rfind("GET /export/partner/exportstats303.php?id=anna", 0), 0u) << requestLine(0);
    const NetworkInfo& info = networkInfo(Network::Testnetz);
    EXPECT_EQ(info.csvFile, std::filesystem::path("reporting/testnetz/stats.csv"));
    EXPECT_TRUE(std::filesystem::exists(dir / info.csvFile));
    EXPECT_TRUE(std::filesystem::exists(dir / info.htmlFile));
    EXPECT_FALSE(std::filesystem::exists(dir / networkInfo(Network::Superclix).csvFile));
    const auto account = LoadAccount(dir.path(), Network::Testnetz, protection);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->user, "anna");
    EXPECT_TRUE(std::filesystem::exists(dir / "acc_safe" / "testnetz.txt"));
    EXPECT_EQ(networkByKey("testnetz"), &info);
    ASSERT_GE(summary.lines.size(), 2u);
    EXPECT_EQ(summary.lines[1], "Testnetz");
    EXPECT_NE(std::find(summary.lines.begin(), summary.lines.end(), "offene Provision: 1,5"), summary.lines.end());
    EXPECT_EQ(sqliteShell(dir / kHistoryFile, "SELECT network, account, period_end, rows FROM downloads"),
              std::vector<std::string>{"testnetz|anna|2024-03-31|1"});
}

}  // namespace
}  // namespace zelminor::test

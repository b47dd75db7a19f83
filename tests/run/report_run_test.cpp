// SPDX-License-Identifier: GPL-3.0-or-later
// The routine the window and the command line share: inputs it refuses
// before anything happens, and the history's step after a report.
#include <gtest/gtest.h>

#include "account/AccountFile.h"
#include "history/HistoryStore.h"
#include "run/ReportRun.h"
#include "tests/support/ExpectError.h"
#include "tests/support/ReportFixture.h"
#include "tests/support/SqliteShell.h"

namespace zelminor::test {
namespace {

class ReportRunTest : public ReportFixture {
protected:
    TempDir keys;
    PasswordProtection protection{keys.path()};
};

TEST_F(ReportRunTest, AUserNameWithALineBreakIsRefusedBeforeTheRun) {
    const std::string message =
        "Der Benutzername enthält einen Zeilenumbruch oder ein Nullzeichen. Bitte den Benutzernamen ohne diese "
        "Zeichen eingeben.";
    for (const std::string& user : {std::string("anna\r\nbert"), std::string("anna\nx"), std::string("an\rna"),
                                    std::string("an\0na", 5)}) {
        for (const Network network : {Network::Superclix, Network::Adcell}) {
            expectError([&] { runReport(ctx, network, {user, "pw", "2024-03-01", "2024-03-31"}, protection); },
                        message);
            expectError([&] { SaveAccount(dir.path(), network, {user, "pw"}, protection); }, message);
        }
    }
    EXPECT_TRUE(summary.lines.empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "acc_safe" / "subba.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "acc_safe" / "adcell.txt"));
}

TEST_F(ReportRunTest, ADownloadThatGotThroughIsInTheHistoryAndAFailedOneIsNot) {
    server.enqueue(httpAnswer(
        200, "OK", "Nummer;Status;Datum;x;Provision;Umsatz;x;x;x;x;x;x;\r\n7;offen;2024-03-05;;1,50;10,00;;;;;;;\r\n"));
    const RunResult done = runReport(ctx, Network::Superclix, {"anna", "pw", "2024-03-01", "2024-03-31"}, protection);
    ASSERT_TRUE(done.reportDone);
    ASSERT_TRUE(done.history.merged) << done.history.error;
    EXPECT_EQ(done.history.merged->counts.newCount, 1);
    server.enqueue(httpAnswer(500, "Internal Server Error", ""));
    EXPECT_THROW(runReport(ctx, Network::Superclix, {"anna", "pw", "2024-03-01", "2024-03-31"}, protection), Error);
    EXPECT_EQ(sqliteShell(dir / kHistoryFile, "SELECT network, account, period_start, period_end, rows FROM downloads"),
              std::vector<std::string>{"superclix|anna|2024-03-01|2024-03-31|1"});
    EXPECT_EQ(sqliteShell(dir / kHistoryFile, "SELECT number, status, commission_cents FROM transactions_current"),
              std::vector<std::string>{"7|offen|150"});
}

}  // namespace
}  // namespace zelminor::test

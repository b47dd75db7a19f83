// SPDX-License-Identifier: GPL-3.0-or-later
// A whole run under the C library's locale of a German desktop: the numbers
// the engine writes for people follow the regional settings it is given,
// those it writes for other programs (the history, the CSV) follow their
// formats, and none follows the C library's LC_NUMERIC.
#include <gtest/gtest.h>

#include "run/ReportExport.h"
#include "run/ReportRun.h"
#include "history/store/HistoryStore.h"
#include "tests/support/ReportFixture.h"
#include "tests/support/ScopedLocale.h"
#include "tests/support/SqliteShell.h"

namespace zelminor::test {
namespace {

// Runs one small report from the server's answer to the exported CSV while the process uses a
// German C locale, once with a decimal comma and once with a point as the regional separator. The
// same separator goes into the report's amounts and is expected back in the summary and the HTML.
// The history must hold whole cents and the CSV a comma in either case. With the point, a number
// read or written through LC_NUMERIC would differ from what is expected.
class GermanCLocale : public ReportFixture, public ::testing::WithParamInterface<const char*> {
protected:
    // Has to stay in front of protection, which takes this folder's path when it is constructed.
    TempDir keys;
    PasswordProtection protection{keys.path()};
    ScopedGermanLocale locale;
};

TEST_P(GermanCLocale, NumbersFollowTheRegionalSettingsAndTheFormatsOnly) {
    ASSERT_TRUE(locale.available()) << "de_DE.UTF-8 is missing: tools/install-deps.sh generates it";
    const std::string sep = GetParam();
    ctx.regional.decimalSeparator = sep;
    // The amounts cover exponents, a negative value and a third decimal place: 1e2 is 100 and
    // -2,5E-1 is -0,25, so the revenue is 99,75. The commissions add up to 1234,5 + 0,125 =
    // 1234,625, written without a thousands separator.
    const std::string report = "Nummer;Status;Datum;x;Provision;Umsatz;x;x;x;x;x;x;\r\n"
                               "7;offen;2024-03-05;;1234" + sep + "5;1e2;;;;;;;\r\n"
                               "8;freigegeben;2024-03-06;;0" + sep + "125;-2" + sep + "5E-1;;;;;;;\r\n";
    server.enqueue(httpAnswer(200, "OK", report));
    const RunResult done = runReport(ctx, Network::Superclix, {"anna", "pw", "2024-03-01", "2024-03-31"}, protection);
    ASSERT_TRUE(done.history.merged) << done.history.error;

    const std::vector<std::string> totals(summary.lines.end() - 5, summary.lines.end());
    EXPECT_EQ(totals, (std::vector<std::string>{"gesamte Provision: 1234" + sep + "625",
                                                "freigegebene Provision: 0" + sep + "125",
                                                "offene Provision: 1234" + sep + "5", "stornierte Provision: 0",
                                                "generierter Umsatz: 99" + sep + "75"}));
    const std::string html = readBytes(dir / networkInfo(Network::Superclix).htmlFile);
    EXPECT_NE(html.find(">1234" + sep + "625</td>"), std::string::npos);

    // The history rounds to cents: 0,125 is 12.5 cents and becomes 13, the one amount that
    // rounded_amounts counts. The reading column ends with the separator the report was read with.
    EXPECT_EQ(sqliteShell(dir / kHistoryFile, "SELECT number, commission_cents, revenue_cents FROM transactions_current "
                                              "ORDER BY number; SELECT rounded_amounts, reading FROM downloads"),
              (std::vector<std::string>{"7|123450|10000", "8|13|-25", "1|2 " + sep}));

    exportReport(dir / "bericht.csv", {.table = table,
                                       .network = networkInfo(Network::Superclix),
                                       .regional = ctx.regional,
                                       .historyFile = dir / kHistoryFile,
                                       .download = std::nullopt,
                                       .periodStart = "2024-03-01",
                                       .periodEnd = "2024-03-31"});
    const std::string csv = readBytes(dir / "bericht.csv");
    // Amounts are numbers with the CSV's own decimal comma.
    EXPECT_NE(csv.find("\r\n7;offen;2024-03-05;;1234,50;"), std::string::npos) << csv;
}

// Test names may hold only letters, digits and underscores, so the separators are spelled out as
// words.
INSTANTIATE_TEST_SUITE_P(Separators, GermanCLocale, ::testing::Values(",", "."),
                         [](const auto& info) { return std::string(info.param[0] == ',' ? "comma" : "point"); });

}  // namespace
}  // namespace zelminor::test

// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ctime>

#include "report/AdcellReport.h"
#include "text/Error.h"
#include "report/Network.h"
#include "report/SuperclixReport.h"
#include "tests/support/ChunkedAnswer.h"
#include "tests/support/Compress.h"
#include "tests/support/ExpectError.h"
#include "tests/support/ReportFixture.h"
#include "tests/support/ScopedEnv.h"

namespace zelminor::test {
namespace {

// The Adcell statistics: 12 fields a line, the last line carries the totals.
// A "?" in a name, and 0x80 (a euro sign in Windows-1252, a control character
// when read as ISO-8859-1) in the amounts.
const std::string kReport =
    "\"Datum\";\"Programm\";\"Programm-ID\";\"Views\";\"Klicks\";\"Leads\";\"Sales\";\"CR\";\"Umsatz\";\"Provision\";\"EPC\";\"Status\"\r\n"
    "\"2013-06-05\";\"M\xFCller?Shop\";\"123\";\"100\";\"10\";\"1\";\"2\";\"2,0%\";\"250,00 \x80\";\"\";\"0,25\";\"offen\"\r\n"
    "\"Gesamt\";\"\";\"\";\"100\";\"10\";\"1\";\"2\";\"\";\"250,00 \x80\";\"25,00 ?\";\"\";\"\"\r\n";

// Fixes the clock and the time zone, because the request carries both the start date and the
// current time as Unix timestamps.
class AdcellReportTest : public ReportFixture {
protected:
    AdcellReportTest() {
        // 2013-06-10 12:00:00 UTC
        ctx.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1370865600)); };
    }

    // Returns the error text of a run expected to fail. The test:: prefix is needed because this
    // member hides the free function of the same name.
    std::string errorOf(const ReportInputs& in) {
        return test::errorOf([&] { LoadAdcellReport(ctx, in); });
    }

    // The start date means midnight in local time, so the expected timestamps hold for this zone
    // only.
    test::ScopedTimeZone berlin_{"Europe/Berlin"};
};

// The end date is deliberately no date: it shows up in the summary text, while the request's
// timeend comes from ctx.now.
const ReportInputs kSummer{"partner", "geheim", "2013-06-05", "egal"};

// Follows one report through request, stored file, table, summary and account.
TEST_F(AdcellReportTest, HappyPathStoresStripsAndCopiesTotals) {
    server.enqueue(httpAnswer(200, "OK", kReport));
    LoadAdcellReport(ctx, kSummer);

    // Midnight on 2013-06-05 in Berlin is 22:00 UTC the day before, hence 1370383200. timeend is
    // the fixed clock's 1370865600.
    EXPECT_EQ(requestLine(0),
              "GET /csv_affilistats.php?sarts=x&pid=a&status=a&subid=&eventid=a&timestart=1370383200"
              "&timeend=1370865600&uname=partner&pass=geheim HTTP/1.1");
    // Compares the whole header block after the request line, so an extra, missing or reordered
    // header fails the test.
    const std::string head = server.requests().at(0);
    EXPECT_EQ(head.substr(head.find("\r\n") + 2),
              "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"
              "Accept: text/html, */*\r\nAccept-Encoding: identity\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n");

    // "?" from the body is gone; the code page's own "?" for 0x80 stays in the file.
    std::string stored = kReport;
    // The marks must go before 0x80 is turned into "?". In the other order the new "?" would be
    // erased too.
    stored.erase(std::remove(stored.begin(), stored.end(), '?'), stored.end());
    std::replace(stored.begin(), stored.end(), '\x80', '?');
    EXPECT_EQ(readBytes(dir / networkInfo(Network::Adcell).csvFile), stored);

    // Three rows are the heading, one data line and the totals.
    EXPECT_EQ(table.rowCount(), 3);
    EXPECT_EQ(table.columnCount(), 11);
    // cell() takes the column first, then the row, both from 0.
    EXPECT_EQ(table.cell(1, 1), "MüllerShop");
    EXPECT_EQ(table.cell(8, 1), "250,00 ");  // the second pass removes the code page's "?"
    EXPECT_EQ(table.cell(9, 1), " ");         // an empty cell of the rewritten column
    EXPECT_EQ(table.cell(11, 1), "offen");    // the twelfth field, stored but not shown

    const std::vector<std::string> expected{"Analysezeitraum: 2013-06-05 bis egal", "Adcell", "------",
                                            "generierter Umsatz: 250,00 ", "generierte Provision: 25,00 "};
    EXPECT_EQ(summary.lines, expected);
    EXPECT_EQ(savedAccounts, std::vector<Network>{Network::Adcell});
    // The account is saved after the three heading lines and before the two totals.
    EXPECT_EQ(summaryLinesAtSave, 3u);
    EXPECT_TRUE(std::filesystem::exists(dir / networkInfo(Network::Adcell).htmlFile));
}

// In January Berlin is one hour ahead of UTC, so midnight is 23:00 UTC on 2011-12-31, or
// 1325372400. Summer time would give 3600 less.
TEST_F(AdcellReportTest, WinterStartUsesStandardTime) {
    server.enqueue(httpAnswer(200, "OK", kReport));
    LoadAdcellReport(ctx, {"u", "p", "2012-01-01", ""});
    EXPECT_NE(requestLine(0).find("timestart=1325372400&"), std::string::npos) << requestLine(0);
}

// The single line is also the last one, so the totals are read from it. Its ninth and tenth fields
// are empty and become one space each, which follows the space after the colon.
TEST_F(AdcellReportTest, SingleEmptyLastCellEndsInTwoSpaces) {
    server.enqueue(httpAnswer(200, "OK", "a;b;c;d;e;f;g;h;;;k;l"));
    LoadAdcellReport(ctx, kSummer);
    EXPECT_EQ(summary.lines[3], "generierter Umsatz:  ");
    EXPECT_EQ(summary.lines[4], "generierte Provision:  ");
}

// Three runs fail at later and later points: at the date, at the HTTP status and at the fields of
// the answer.
TEST_F(AdcellReportTest, FailuresKeepTheAccountAndWhatEarlierStepsDid) {
    writeBytes(dir / networkInfo(Network::Adcell).csvFile, "previous");

    EXPECT_EQ(errorOf({"u", "p", "2012/01/01", ""}), "''..2012/01/01'' ist kein gültiges Datum");
    // The date is checked before anything is sent, but after the heading lines have been written.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(summary.lines.size(), 3u);
    EXPECT_EQ(table.rowCount(), 1);

    server.enqueue(httpAnswer(404, "Not Found", ""));
    EXPECT_EQ(errorOf(kSummer), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(readBytes(dir / networkInfo(Network::Adcell).csvFile), "previous");

    // A wrong login answers 200 with one line of text: too few fields.
    server.enqueue(httpAnswer(200, "OK", "Fehler - keine g\xFCltigen Rechte!"));
    // The text holds no semicolon and so forms a single field at index 0; index 1 is already out
    // of range.
    EXPECT_EQ(errorOf(kSummer), "Listenindex überschreitet das Maximum (1)");

    // One save for each failed run: saving does not depend on the download's success.
    EXPECT_EQ(savedAccounts.size(), 3u);
}

// Both runs use the client in ctx, which holds the cookie and the open connection between them.
TEST_F(AdcellReportTest, LongLivedClientSendsCookieAndReusesConnection) {
    server.enqueue(httpAnswer(200, "OK", kReport, {"Set-Cookie: sid=abc123; Path=/"}, /*keepAlive=*/true));
    server.enqueue(httpAnswer(200, "OK", kReport, {}, /*keepAlive=*/true));
    LoadAdcellReport(ctx, kSummer);
    LoadAdcellReport(ctx, kSummer);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
    // The cookie is the last header, directly before the blank line, and comes without its Path
    // attribute.
    EXPECT_NE(requests[1].find("\r\nCookie: sid=abc123\r\n\r\n"), std::string::npos) << requests[1];
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

TEST_F(AdcellReportTest, ConnectionClosedByServerInBetweenIsOpenedAgain) {
    // Looks kept alive to the client, but the server closes after answering.
    ScriptedAnswer answer{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kReport.size()) + "\r\n\r\n" + kReport,
                          /*closeAfter=*/true};
    server.enqueue(answer);
    LoadAdcellReport(ctx, kSummer);
    LoadAdcellReport(ctx, kSummer);
    EXPECT_EQ(server.requests().size(), 2u);
    // The second run finds its kept connection closed and must open another without reporting an
    // error.
    EXPECT_EQ(server.connectionsAccepted(), 2);
    // Two complete runs of five lines each. A run appends to the summary and does not clear it.
    EXPECT_EQ(summary.lines.size(), 10u);
}

// The Superclix report is larger, with five rows against three, so anything not cleared would
// remain visible below or beside the Adcell data.
TEST_F(AdcellReportTest, AfterSuperclixShowsElevenColumnsAndNothingOfTheEarlierReport) {
    std::string superclix = "\"Nummer\";\"Status\";c;d;\"Provision\";\"Umsatz\";g;h;i;j;k;l;\r\n";
    for (int i = 0; i < 4; ++i) superclix += "1;offen;c;d;1,5;2;g;h;i;j;k;SC;\r\n";
    server.enqueue(httpAnswer(200, "OK", superclix));
    server.enqueue(httpAnswer(200, "OK", kReport));
    LoadSuperclixReport(ctx, {"u", "p", "2013-06-01", "2013-06-30"});
    LoadAdcellReport(ctx, kSummer);

    EXPECT_EQ(table.columnCount(), 11);
    EXPECT_EQ(table.rowCount(), 3);
    // Superclix had left "SC" in this cell.
    EXPECT_EQ(table.cell(11, 2), "");  // the Adcell line's twelfth field is empty
    // Goes well past the three rows in use. Without clearing, column 1 would still hold "offen" in
    // rows 3 and 4.
    for (int row = 0; row < 13; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(table.cell(12, row), "");
        if (row >= 3) { EXPECT_EQ(table.cell(1, row), ""); }
    }
}

// A gzip answer, a Windows-1252 label and a byte per chunk change nothing
// but what they should: the "?" go from the decoded text either way, and
// the label keeps the euro sign that ISO-8859-1 turns into a "?".
TEST_F(AdcellReportTest, CodedLabelledAndChunkedAnswersStoreTheReport) {
    // Two expected files: withoutMarks keeps 0x80 for labelled answers, latin1Stored has "?" in
    // its place.
    std::string withoutMarks = kReport;
    withoutMarks.erase(std::remove(withoutMarks.begin(), withoutMarks.end(), '?'), withoutMarks.end());
    std::string latin1Stored = withoutMarks;
    std::replace(latin1Stored.begin(), latin1Stored.end(), '\x80', '?');
    const std::string cp1252 = "Content-Type: text/csv; charset=windows-1252";
    const struct {
        const char* name;
        ScriptedAnswer answer;
        std::string stored;
        std::string revenue;
    } cases[] = {
        {"gzip", httpAnswer(200, "OK", compressed(kReport, Wrapper::Gzip), {"Content-Encoding: gzip"}),
         latin1Stored, "250,00 "},
        {"windows1252", httpAnswer(200, "OK", kReport, {cp1252}), withoutMarks, "250,00 €"},
        {"windows1252_deflate_bytewise",
         chunkedAnswer(compressed(kReport, Wrapper::Raw), 1, {cp1252, "Content-Encoding: deflate"}), withoutMarks,
         "250,00 €"},
        {"latin1_bytewise", chunkedAnswer(kReport, 1), latin1Stored, "250,00 "},
    };
    // The cases share one fixture, and with it the client, the table and the CSV path.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed because runs append: otherwise the count of five and lines[3] would fail or refer
        // to an earlier case.
        summary.clear();
        server.enqueue(c.answer);
        LoadAdcellReport(ctx, kSummer);
        EXPECT_EQ(readBytes(dir / networkInfo(Network::Adcell).csvFile), c.stored);
        EXPECT_EQ(table.cell(1, 1), "MüllerShop");
        ASSERT_EQ(summary.lines.size(), 5u);
        // The summary holds UTF-8, so the euro sign is "€" here but the single byte 0x80 in the
        // file.
        EXPECT_EQ(summary.lines[3], "generierter Umsatz: " + c.revenue);
    }
}

TEST_F(AdcellReportTest, UnsupportedCodingFailsAndKeepsPreviousReport) {
    writeBytes(dir / networkInfo(Network::Adcell).csvFile, "previous\x80");
    server.enqueue(httpAnswer(200, "OK", "(\xb5/\xfd\x00", {"Content-Encoding: zstd"}));
    EXPECT_EQ(errorOf(kSummer), "Der Server hat den Bericht in einer nicht unterstützten Kodierung gesendet (zstd).");
    EXPECT_EQ(readBytes(dir / networkInfo(Network::Adcell).csvFile), "previous\x80");
    // The exact listing also shows that no partly written file is left in the folder.
    EXPECT_EQ(fileNames(dir / networkInfo(Network::Adcell).folder), (std::vector<std::string>{".lock", "adcell.csv"}));
    EXPECT_EQ(savedAccounts.size(), 1u);
}

}  // namespace
}  // namespace zelminor::test

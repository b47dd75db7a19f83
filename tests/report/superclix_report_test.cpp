// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>

#include "text/Error.h"
#include "report/Network.h"
#include "report/SuperclixReport.h"
#include "text/Encoding.h"
#include "text/TextFile.h"
#include "tests/support/ChunkedAnswer.h"
#include "tests/support/Compress.h"
#include "tests/support/ExpectError.h"
#include "tests/support/ReportFixture.h"

namespace zelminor::test {
namespace {

// A Superclix export as the service sends it: ISO-8859-1, quoted fields,
// a trailing ";" on every line (so the 13th field is empty).
const std::string kHeader =
    "\"Nummer\";\"Status\";\"Datum\";\"Uhrzeit\";\"Provision\";\"Umsatz\";\"Programm\";"
    "\"Programm-ID\";\"SubID\";\"Klickdatum\";\"Bestelldatum\";\"Bemerkung\";\r\n";
// Four transactions that each test something: a ";" inside a quoted SubID, markup characters in a
// program name, umlauts as single bytes, and a status written "Offen" with a capital. The literals
// are split after \xF6 and \xDF because the next letter is a hex digit and would otherwise be read
// as part of the escape.
const std::string kReport =
    kHeader +
    "\"1001\";\"offen\";\"2013-06-01\";\"10:15\";\"12,50\";\"125,00\";\"Gartenm\xF6" "bel M\xFCller\";\"17\";\"a;b\";\"2013-05-30\";\"2013-06-01\";\"\";\r\n"
    "\"1002\";\"freigegeben\";\"2013-06-02\";\"11:00\";\"3,75\";\"37,50\";\"Shop & Co <b>\";\"18\";\"\";\"2013-06-01\";\"2013-06-02\";\"\";\r\n"
    "\"1003\";\"storniert\";\"2013-06-03\";\"12:30\";\"1,20\";\"12,00\";\"Stra\xDF" "enbahn\";\"19\";\"\";\"2013-06-02\";\"2013-06-03\";\"\";\r\n"
    "\"1004\";\"Offen\";\"2013-06-04\";\"13:45\";\"2,00\";\"20,00\";\"Kaffee\";\"20\";\"\";\"2013-06-03\";\"2013-06-04\";\"\";\r\n";

// The password holds an ampersand and a space. Sent as typed, the ampersand would end the pw
// parameter early, so the request line has to show p%26w%20x.
const ReportInputs kInputs{"4711", "p&w x", "2013-06-01", "2013-06-30"};

class SuperclixReportTest : public ReportFixture {};

TEST_F(SuperclixReportTest, HappyPathStoresTabulatesTotalsAndExports) {
    server.enqueue(httpAnswer(200, "OK", kReport));
    LoadSuperclixReport(ctx, kInputs);

    // The exact request; typed values are percent-encoded.
    EXPECT_EQ(requestLine(0),
              "GET /export/partner/exportstats303.php?id=4711&pw=p%26w%20x&begin=2013-06-01"
              "&end=2013-06-30&confdate=1 HTTP/1.1");

    // The raw report is kept byte for byte (ISO-8859-1 umlauts are the same in Windows-1252).
    EXPECT_EQ(readBytes(dir / networkInfo(Network::Superclix).csvFile), kReport);

    // The total is 12,50 + 3,75 + 1,20 + 2,00 = 19,45. The open sum is 12,5 and not 14,5, because
    // status words are compared with their case: the "Offen" row counts towards the total and the
    // revenue but towards none of the three status sums. Trailing zeros are dropped, so 12,50 is
    // shown as 12,5.
    const std::vector<std::string> expectedSummary{
        "Analysezeitraum: 2013-06-01 bis 2013-06-30", "Superclix", "---------",
        "gesamte Provision: 19,45", "freigegebene Provision: 3,75", "offene Provision: 12,5",
        "stornierte Provision: 1,2", "generierter Umsatz: 194,5"};
    EXPECT_EQ(summary.lines, expectedSummary);

    // The header and four transactions fill rows 0 to 4. The totals block takes the eight rows
    // after them, 5 to 12, with labels in column 1 and amounts in column 2. Cells are addressed as
    // column, then row.
    const int n = 5;
    EXPECT_EQ(table.rowCount(), n + 8);
    // The trailing ";" gives each line a thirteenth field, but the table still shows twelve
    // columns.
    EXPECT_EQ(table.columnCount(), 12);
    EXPECT_EQ(table.cell(6, 1), "Gartenmöbel Müller");
    EXPECT_EQ(table.cell(8, 1), "a;b");
    const std::vector<std::pair<std::string, std::string>> totals{
        {"", ""}, {"ges.Prov", "19,45"}, {"freigegeben", "3,75"}, {"offen", "12,5"},
        {"storniert", "1,2"}, {"", ""}, {"Umsatz:", "194,5"}, {"", ""}};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table.cell(1, n + i), totals[i].first);
        EXPECT_EQ(table.cell(2, n + i), totals[i].second);
    }

    // The account is remembered after the four commission totals, before the revenue.
    ASSERT_EQ(savedAccounts, std::vector<Network>{Network::Superclix});
    // Three heading lines and four commission lines make seven; the revenue would be the eighth.
    EXPECT_EQ(summaryLinesAtSave, 7u);

    // N+8 rows of 12 cells each, escaped, CR LF after every line.
    const auto html = splitLines(readBytes(dir / networkInfo(Network::Superclix).htmlFile));
    // Each table row becomes 14 lines: the opening tag, twelve cells and the closing tag. The two
    // extra lines are the table's own tags, so 13 rows give 2 + 13 * 14 = 184 lines.
    ASSERT_EQ(html.size(), 2u + (n + 8) * 14u);
    EXPECT_EQ(html.front(), "  <table>");
    EXPECT_EQ(html[1], "  <tr>");
    EXPECT_EQ(html[2], "    <td align=\"left\" valign=\"top\">Nummer</td>");
    // Skips the table tag and the first row's opening tag (2), then two whole rows (28), then six
    // cells, and so lands on the program name of transaction 1002.
    EXPECT_EQ(html[2 + 14 * 2 + 6], "    <td align=\"left\" valign=\"top\">Shop &amp; Co &lt;b&gt;</td>");
    EXPECT_EQ(html.back(), "  </table>");
    EXPECT_EQ(readBytes(dir / networkInfo(Network::Superclix).htmlFile).substr(0, 11), "  <table>\r\n");
}

TEST_F(SuperclixReportTest, HeaderOnlyAndEmptyBodyGiveZeroTotals) {
    for (const std::string& body : {kHeader, std::string()}) {
        SCOPED_TRACE(body.empty() ? "empty body" : "header only");
        summary.clear();
        server.enqueue(httpAnswer(200, "OK", body));
        LoadSuperclixReport(ctx, kInputs);
        EXPECT_EQ(readBytes(dir / networkInfo(Network::Superclix).csvFile), body);
        // An empty body still counts as one row, like a lone header, so both cases end with 1 + 8
        // rows.
        EXPECT_EQ(table.rowCount(), 9);
        ASSERT_EQ(summary.lines.size(), 8u);
        for (std::size_t i = 3; i < 8; ++i) EXPECT_EQ(summary.lines[i].substr(summary.lines[i].size() - 2), " 0");
    }
}

TEST_F(SuperclixReportTest, SecondRunReplacesTableAndAppendsSummary) {
    server.enqueue(httpAnswer(200, "OK", kReport));
    LoadSuperclixReport(ctx, kInputs);
    server.enqueue(httpAnswer(200, "OK", kHeader));
    LoadSuperclixReport(ctx, kInputs);

    EXPECT_EQ(summary.lines.size(), 16u);
    // The second run's lines start at index 8, and three headings come before its total, hence 8 +
    // 3 = 11.
    EXPECT_EQ(summary.lines[11], "gesamte Provision: 0");
    EXPECT_EQ(table.rowCount(), 9);
    EXPECT_EQ(table.cell(1, 7), "Umsatz:");
    // Nothing of the first run's 13 rows is left: data, thirteenth fields, totals.
    for (int row = 1; row < 13; ++row) {
        SCOPED_TRACE(row);
        // Column 12 lies outside the twelve shown and rows 9 to 12 outside the nine that are left,
        // yet both are read on purpose: old values must be gone from the table's storage, not just
        // hidden by a smaller count. Column 1 is checked only where the new totals block has no
        // label, since rows 2 to 5 and row 7 carry one.
        for (int col : {0, 4, 6, 11, 12}) EXPECT_EQ(table.cell(col, row), "");
        if (row == 1 || row == 6 || row >= 8) { EXPECT_EQ(table.cell(1, row), ""); }
    }
}

// What must stay when a run fails part of the way: what the earlier steps
// did, and nothing of the later ones (no account saved before the commission
// totals, no HTML, the previous report when the download failed).
TEST_F(SuperclixReportTest, AFailedStepKeepsWhatTheEarlierStepsDid) {
    // Swaps the first match in a copy of the report. The callers pass the field with its quotes,
    // so "3,75" can't match inside a longer value. A field that isn't in the report would make
    // replace throw.
    const auto reportWith = [](const std::string& field, const std::string& replacement) {
        std::string report = kReport;
        report.replace(report.find(field), field.size(), replacement);
        return report;
    };
    // The row count tells how far the run came: 1 before anything is imported, 5 with the report's
    // lines but no totals, 6 with the extra empty line as well, and 10 once the blank row and the
    // four commission totals are in rows 5 to 9. The three summary lines are the headings, which
    // are written even when the request is refused.
    const struct {
        const char* name;
        ScriptedAnswer answer;
        const char* message;
        std::size_t summaryLines;
        int rowCount;
        std::size_t accountsSaved;
        const char* storedReport;  // nullptr: the answer's
    } cases[] = {
        {"refused request", httpAnswer(404, "Not Found", "nope"), "HTTP/1.1 404 Not Found", 3, 1, 0, "previous"},
        {"empty commission", httpAnswer(200, "OK", reportWith("\"3,75\"", "\"\"")),
         "'' ist kein gültiger Gleitkommawert", 3, 5, 0, nullptr},
        {"empty last line", httpAnswer(200, "OK", kReport + "\r\n"), "Listenindex überschreitet das Maximum (0)", 3, 6,
         0, nullptr},
        {"unreadable revenue", httpAnswer(200, "OK", reportWith("\"12,00\"", "\"12 EUR\"")),
         "'12 EUR' ist kein gültiger Gleitkommawert", 7, 10, 1, nullptr},
    };
    const auto& superclix = networkInfo(Network::Superclix);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        savedAccounts.clear();
        summary.clear();
        // The successful run of another case must not leave an HTML file or a report that these
        // checks would mistake for this run's work.
        std::filesystem::remove(dir / superclix.htmlFile);
        writeBytes(dir / superclix.csvFile, "previous");
        server.enqueue(c.answer);
        expectError([&] { LoadSuperclixReport(ctx, kInputs); }, c.message);
        EXPECT_EQ(summary.lines.size(), c.summaryLines);
        EXPECT_EQ(table.rowCount(), c.rowCount);
        EXPECT_EQ(savedAccounts.size(), c.accountsSaved);
        EXPECT_FALSE(std::filesystem::exists(dir / superclix.htmlFile));
        if (c.storedReport) {
            EXPECT_EQ(readBytes(dir / superclix.csvFile), c.storedReport);
        }
    }
    // The revenue's step comes after the commission totals, which stay.
    EXPECT_EQ(summary.lines[6], "stornierte Provision: 1,2");
    // These checks see the last case only. Row 9 holds the cancelled commission, and row 11, where
    // the revenue label would go, was never reached.
    EXPECT_EQ(table.cell(2, 9), "1,2");
    EXPECT_EQ(table.cell(1, 11), "");
}

// A report long enough that every later phase asks the observer more than once.
std::string longReport(int lines) {
    // The count includes the header, so 70000 gives 69999 transactions. Odd numbers are open and
    // even ones cancelled, which gives the totals phase more than one status to add up.
    std::string out = kHeader;
    for (int i = 1; i < lines; ++i)
        out += std::to_string(i) + ";" + (i % 2 ? "offen" : "storniert") + ";d;t;1,25;10,00;p;17;;k;b;;\r\n";
    return out;
}

TEST_F(SuperclixReportTest, ObserverHearsTheLaterPhasesAndACancelKeepsThePreviousHtml) {
    const std::string report = longReport(70000);
    std::vector<Phase> heard;
    std::uint64_t importTotal = 0;
    // The return value decides whether the run goes on: true continues, false ends it with
    // Cancelled. This observer only listens, so the first run completes and leaves the HTML file
    // that the cancelled runs are compared with.
    ctx.progress = [&](const Progress& p) {
        heard.push_back(p.phase);
        if (p.phase == Phase::Importing) importTotal = p.total;
        return true;
    };
    server.enqueue(httpAnswer(200, "OK", report));
    LoadSuperclixReport(ctx, kInputs);
    EXPECT_EQ(importTotal, 70000u) << "the import names its total: the report's lines, counted while it was stored";
    for (Phase phase : {Phase::Importing, Phase::Totals, Phase::Html}) {
        EXPECT_GE(std::count(heard.begin(), heard.end(), phase), 2) << static_cast<int>(phase);
    }
    EXPECT_LT(std::find(heard.begin(), heard.end(), Phase::Importing), std::find(heard.begin(), heard.end(), Phase::Html));
    const std::string previousHtml = readBytes(dir / networkInfo(Network::Superclix).htmlFile);

    for (Phase stopAt : {Phase::Importing, Phase::Html}) {
        SCOPED_TRACE(static_cast<int>(stopAt));
        // Lets the run pass until it first reports the chosen phase, then cancels there.
        ctx.progress = [stopAt](const Progress& p) { return p.phase != stopAt; };
        server.enqueue(httpAnswer(200, "OK", report));
        EXPECT_THROW(LoadSuperclixReport(ctx, kInputs), Cancelled);
        EXPECT_EQ(readBytes(dir / networkInfo(Network::Superclix).htmlFile), previousHtml);
        // A cancelled import shows the rows it stored, and no totals follow.
        if (stopAt == Phase::Importing) {
            EXPECT_LT(table.rowCount(), 70000);
        } else {
            // The 70000 lines and all eight totals rows are in the table by now, so a cancel in
            // this phase costs only the new HTML file.
            EXPECT_EQ(table.rowCount(), 70008);
        }
    }
}

// Compressed answers, though the request asked for none, are stored decoded.
TEST_F(SuperclixReportTest, GzipAndDeflateAnswersStoreTheDecodedReport) {
    const struct {
        const char* coding;
        Wrapper wrapper;
    } cases[] = {{"gzip", Wrapper::Gzip}, {"deflate", Wrapper::Zlib}, {"deflate", Wrapper::Raw}};
    // Deflate comes twice because servers send it both with the zlib wrapper and as a bare stream,
    // under the same header value. The trace adds the wrapper's number to tell the two apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coding + std::to_string(static_cast<int>(c.wrapper)));
        server.enqueue(httpAnswer(200, "OK", compressed(kReport, c.wrapper),
                                  {std::string("Content-Encoding: ") + c.coding}));
        LoadSuperclixReport(ctx, kInputs);
        EXPECT_EQ(readBytes(dir / networkInfo(Network::Superclix).csvFile), kReport);
        EXPECT_EQ(table.rowCount(), 13);
    }
}

// An answer that is refused or arrives broken replaces nothing: the previous
// report stays byte for byte, and no temporary file is left beside it.
TEST_F(SuperclixReportTest, RefusedOrIncompleteAnswerKeepsPreviousReport) {
    const std::string gzip = compressed(kReport, Wrapper::Gzip);
    // The cut is made in the finished answer, after its headers were built. The announced length
    // therefore still counts the whole report while the last 10 bytes never arrive, and the
    // expected message names both numbers. The chunked answer loses its end in the same way and
    // with it the closing chunk.
    ScriptedAnswer cutShort = httpAnswer(200, "OK", kReport);
    cutShort.bytes.resize(cutShort.bytes.size() - 10);
    ScriptedAnswer chunkedCutShort = chunkedAnswer(kReport, 100);
    chunkedCutShort.bytes.resize(chunkedCutShort.bytes.size() - 50);
    const struct {
        const char* name;
        ScriptedAnswer answer;
        std::string message;
    } cases[] = {
        {"brotli", httpAnswer(200, "OK", "\x1b\x03\x00\xf8", {"Content-Encoding: br"}),
         "Der Server hat den Bericht in einer nicht unterstützten Kodierung gesendet (br)."},
        {"gzip_cut_short", httpAnswer(200, "OK", gzip.substr(0, gzip.size() / 2), {"Content-Encoding: gzip"}),
         "Ungültige Antwort des Servers: Die komprimierten Daten sind unvollständig."},
        {"length_cut_short", cutShort,
         "Die Verbindung wurde getrennt, bevor der Bericht vollständig war (" + std::to_string(kReport.size() - 10) +
             " von " + std::to_string(kReport.size()) + " Bytes)."},
        {"chunked_cut_short", chunkedCutShort, ""},
    };
    const std::string previous = "previous;\xE4\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir / networkInfo(Network::Superclix).csvFile, previous);
        summary.clear();
        server.enqueue(c.answer);
        try {
            LoadSuperclixReport(ctx, kInputs);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            // An empty message marks the chunked case, where only the fixed part of the text is
            // compared and not the byte counts.
            if (!c.message.empty()) {
                EXPECT_EQ(e.what(), c.message);
            } else {
                EXPECT_NE(std::string(e.what()).find("bevor der Bericht vollständig war"), std::string::npos) << e.what();
            }
        }
        EXPECT_EQ(readBytes(dir / networkInfo(Network::Superclix).csvFile), previous);
        // The lock file stays in the folder after a run has ended, so it belongs in the list. Any
        // further name would be a leftover temporary file.
        EXPECT_EQ(fileNames(dir / networkInfo(Network::Superclix).folder), (std::vector<std::string>{".lock", "stats.csv"}));
        EXPECT_EQ(summary.lines.size(), 3u);
        EXPECT_EQ(table.rowCount(), 1);
    }
}

// A body labelled Windows-1252 keeps the characters ISO-8859-1 lacks.
TEST_F(SuperclixReportTest, Windows1252LabelKeepsEuroAndQuotes) {
    std::string report = kReport;
    // In Windows-1252 these bytes are the low opening quote (84), the closing quote (93) and the
    // euro sign (80). The same bytes are control characters in ISO-8859-1, so the label has to be
    // heeded for the cell to come out right.
    report.replace(report.find("Kaffee"), 6, "\x84" "Kaffee\x93 \x80");
    server.enqueue(httpAnswer(200, "OK", report, {"Content-Type: text/csv; charset=Windows-1252"}));
    LoadSuperclixReport(ctx, kInputs);
    EXPECT_EQ(readBytes(dir / networkInfo(Network::Superclix).csvFile), report);
    EXPECT_EQ(table.cell(6, 4), "„Kaffee“ €");
}

// Cancelled once the answer's body has begun (its temporary file exists):
// nothing replaces the previous report.
TEST_F(SuperclixReportTest, CancelInTheBodyKeepsPreviousReport) {
    writeBytes(dir / networkInfo(Network::Superclix).csvFile, "previous");
    // One byte per chunk spreads the body over many small pieces, so the run is cancelled with the
    // report still incomplete.
    server.enqueue(chunkedAnswer(kReport, 1));
    ctx.progress = [](const Progress& p) { return p.phase != Phase::Receiving; };
    EXPECT_THROW(LoadSuperclixReport(ctx, kInputs), Cancelled);
    EXPECT_EQ(readBytes(dir / networkInfo(Network::Superclix).csvFile), "previous");
    EXPECT_EQ(fileNames(dir / networkInfo(Network::Superclix).folder), (std::vector<std::string>{".lock", "stats.csv"}));
    EXPECT_EQ(summary.lines.size(), 3u);
}

// A UTF-8 body a byte per chunk, with a NUL after the report, stores the same
// file as the same body in one piece.
TEST_F(SuperclixReportTest, OneBytePerChunkStoresTheSameFile) {
    // The length 7 is given because the literal starts with a NUL, which would otherwise end it at
    // once. The stored file has to equal the plain report, so the NUL and everything after it are
    // dropped, and the UTF-8 text is written back as Windows-1252. Single-byte chunks also cut
    // every two-byte umlaut in half, which the decoder must carry over.
    const std::string body = latin1ToUtf8(kReport) + std::string("\0\xC3\xA4rest", 7);
    const std::vector<std::string> utf8{"Content-Type: text/csv; charset=utf-8"};
    server.enqueue(httpAnswer(200, "OK", body, utf8));
    LoadSuperclixReport(ctx, kInputs);
    const std::string whole = readBytes(dir / networkInfo(Network::Superclix).csvFile);
    EXPECT_EQ(whole, kReport);

    // Without this the file of the first run could satisfy the comparison even if the second run
    // stored nothing.
    std::filesystem::remove(dir / networkInfo(Network::Superclix).csvFile);
    server.enqueue(chunkedAnswer(body, 1, utf8));
    LoadSuperclixReport(ctx, kInputs);
    EXPECT_EQ(readBytes(dir / networkInfo(Network::Superclix).csvFile), whole);
    EXPECT_EQ(table.cell(6, 1), "Gartenmöbel Müller");
}

}  // namespace
}  // namespace zelminor::test

// SPDX-License-Identifier: GPL-3.0-or-later
// The exports read back by independent readers: openpyxl for XLSX, Python's
// csv module for CSV.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>

#include "export/CsvExport.h"
#include "export/XlsxExport.h"
#include "report/SuperclixReport.h"
#include "tests/support/ExpectError.h"
#include "tests/support/PythonScript.h"
#include "tests/support/ReportFixture.h"
#include "tests/support/SqliteShell.h"

namespace zelminor::test {
namespace {

// A Superclix report with cells a spreadsheet could take for formulas.
const std::string kReport =
    "Nummer;Status;Datum;Uhrzeit;Provision;Umsatz;Programm;Programm-ID;SubID;Klickdatum;Bestelldatum;Bemerkung;\r\n"
    "1001;offen;2024-03-05;10:15;1234,50;12345,00;\"=HYPERLINK(\"\"http://x\"\";\"\"klick\"\")\";17;@SUM(A1);"
    "05.03.2024 10:15;2024-03-05 10:15:30;\"M\xFC" "ller; \"\"quoted\"\"\";\r\n"
    "1002;freigegeben;2024-03-06;11:00;-3,75;37,50;+49 Shop;18;-1;;;Caf\xE9;\r\n";

// Each test starts with kReport already loaded into `table` by a real report run. cells() passes
// Superclix's network info along, which the typed cells depend on: the tests below that pass
// nullptr have no such columns.
class ExportTest : public ReportFixture {
protected:
    void SetUp() override {
        // The answer must be queued before the report run, which fetches it from this server
        // within the call.
        server.enqueue(httpAnswer(200, "OK", kReport));
        LoadSuperclixReport(ctx, {"4711", "pw", "2024-03-01", "2024-03-31"});
    }
    ReportCells cells() const { return ReportCells(table, &networkInfo(Network::Superclix), ctx.regional); }
};

TEST_F(ExportTest, TheWorkbookHoldsNumbersDatesAndTextAsTheyAre) {
    WorkbookExtras extras;
    // Dates are days since 1970-01-01, so 19787 is 2024-03-05, and amounts are cents. The change
    // row must therefore come back as that date, and the programme's revenue of 1234500 as 12345.
    extras.changes = std::vector<ChangeRow>{{"1001", 19787, "Shop", "status", "offen", "freigegeben", 100, 100}};
    extras.analysis = Analysis{};
    extras.analysis->current.commission = 123450;
    extras.analysis->programs.push_back({"Shop", {2, 123075, 375, 123450, 0, 1234500}, {}});
    extras.analysis->buckets.push_back({19787, "05.03.2024", {1, 123450, 0, 123450, 0, 1234500}});
    extras.periodLabel = "01.03.2024 – 31.03.2024";
    const auto file = dir / "out.xlsx";
    writeReportXlsx(file, table, cells(), extras);
    // "reporting" comes from the report run in SetUp, not from the export; the workbook is the
    // only other name allowed.
    EXPECT_EQ(fileNames(dir.path()), (std::vector<std::string>{"out.xlsx", "reporting"})) << "no temporary file left";
    const auto lines = python(R"(
import openpyxl, datetime
wb = openpyxl.load_workbook(")" + file.string() + R"(")
print("sheets", wb.sheetnames)
ws = wb["Bericht"]
print("frozen", ws.freeze_panes, "filter", ws.auto_filter.ref)
print("header", ws["A1"].value, ws["A1"].font.b)
for ref in ["E2", "F2", "E3", "C2", "J2", "K2", "G2", "I2", "G3", "I3", "L2", "C5"]:
    c = ws[ref]
    v = c.value
    kind = "date" if isinstance(v, datetime.datetime) else type(v).__name__
    print(ref, kind, c.data_type, repr(v), c.number_format)
print("changes", [c.value for c in wb["Änderungen"][2]][:6])
print("programme", [c.value for c in wb["Programme"][2]][:3])
print("charts", len(wb["Diagramm"]._charts))
)");
    const std::vector<std::string> expected = {
        "sheets ['Bericht', 'Änderungen', 'Auswertung', 'Programme', 'Sub-IDs', 'Diagramm']",
        "frozen A2 filter A1:L3",
        "header Nummer True",
        "E2 float n 1234.5 #,##0.00 €",
        "F2 int n 12345 #,##0.00 €",
        "E3 float n -3.75 #,##0.00 €",
        "C2 date d datetime.datetime(2024, 3, 5, 0, 0) dd.mm.yyyy",
        "J2 date d datetime.datetime(2024, 3, 5, 10, 15) dd.mm.yyyy hh:mm:ss",
        "K2 date d datetime.datetime(2024, 3, 5, 10, 15, 30) dd.mm.yyyy hh:mm:ss",
        "G2 str s '=HYPERLINK(\"http://x\";\"klick\")' General",
        "I2 str s '@SUM(A1)' General",
        "G3 str s '+49 Shop' General",
        "I3 str s '-1' General",
        "L2 str s 'Müller; \"quoted\"' General",
        "C5 float n 1230.75 #,##0.00 €",
        "changes ['1001', datetime.datetime(2024, 3, 5, 0, 0), 'Shop', 'Status', 'offen', 'freigegeben']",
        "programme ['Shop', 2, 12345]",
        "charts 2",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ExportTest, TheCsvOpensRightInSpreadsheets) {
    const auto file = dir / "out.csv";
    writeReportCsv(file, table, cells());
    const std::string bytes = readBytes(file);
    // The UTF-8 byte order mark makes spreadsheets read umlauts and "é" as UTF-8 instead of the
    // system's code page. The Python side decodes with utf-8-sig, which drops the mark again, so
    // it has to be checked on the raw bytes.
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(bytes.find("\r\n1002;freigegeben;"), std::string::npos);
    const auto lines = python(R"(
import csv
with open(")" + file.string() + R"(", newline="", encoding="utf-8-sig") as f:
    rows = list(csv.reader(f, delimiter=";"))
print(len(rows), len(rows[0]))
print(rows[1][4], rows[1][5], rows[1][6], rows[1][8], rows[1][11])
print(rows[2][4], rows[2][6], rows[2][8], rows[2][11])
print(rows[5][1], rows[5][2])
)");
    // Eleven rows are the header, two transactions and eight rows of totals. The commission
    // "-3,75" stays bare because it is an amount, while the sub-ID "-1" begins with the same
    // character but is text and gets the quote.
    EXPECT_EQ(lines, (std::vector<std::string>{"11 12",
                                               "1234,50 12345,00 '=HYPERLINK(\"http://x\";\"klick\") '@SUM(A1) Müller; \"quoted\"",
                                               "-3,75 '+49 Shop '-1 Café",
                                               "freigegeben -3,75"}));
}

// What a spreadsheet would run as a formula gets a leading "'": its first
// character only, and a tab or CR counts too.
TEST(CsvExport, CellsThatStartAFormulaAreGuarded) {
    const TempDir dir;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"=1+2", "'=1+2"}, {"+49 Shop", "'+49 Shop"}, {"-1", "'-1"},   {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"}, {"\r=1", "'\r=1"},       {"a=b", "a=b"}, {" =1", " =1"},
        {"1-2", "1-2"},     {"", ""}};
    ResultTable table;
    table.setColumnCount(1);
    table.setRowCount(static_cast<int>(cases.size()));
    // setCell takes the column first, then the row. The table has no header here, so case r is
    // line r of the file.
    for (std::size_t r = 0; r < cases.size(); ++r) table.setCell(0, static_cast<int>(r), cases[r].first);
    const auto file = dir / "guard.csv";
    writeReportCsv(file, table, ReportCells(table, nullptr, RegionalSettings{","}));
    const auto lines = python(R"(
import csv
with open(")" + file.string() + R"(", newline="", encoding="utf-8-sig") as f:
    for row in csv.reader(f, delimiter=";"):
        print((row[0] if row else "").replace("\t", "<TAB>").replace("\r", "<CR>"))
)");
    // The script prints tab and CR as "<TAB>" and "<CR>", because a raw CR in its output could be
    // taken for a line end. The expected texts get the same replacement, so "'\t=1" is compared as
    // "'<TAB>=1".
    std::vector<std::string> expected;
    for (const auto& [cell, shown] : cases) {
        std::string visible;
        for (const char c : shown) visible += c == '\t' ? "<TAB>" : c == '\r' ? "<CR>" : std::string(1, c);
        expected.push_back(visible);
    }
    EXPECT_EQ(lines, expected);
}

// Blocks of rows are formatted on helpers and must come out in order.
TEST(CsvExport, ManyRowsKeepTheirOrderAcrossBlocks) {
    const TempDir dir;
    ResultTable table;
    // Row r holds the number r, so a block written out of turn, twice or not at all breaks the
    // comparison with the row index or the count in the script.
    constexpr int kRows = 30'000;
    table.setRowCount(kRows);
    table.setColumnCount(2);
    for (int r = 0; r < kRows; ++r) {
        // The fields are only views, so the number needs a named string that lives until
        // setRowCells has returned.
        const std::string number = std::to_string(r);
        const std::string_view fields[] = {number, "x"};
        table.setRowCells(r, fields);
    }
    const auto file = dir / "many.csv";
    writeReportCsv(file, table, ReportCells(table, nullptr, RegionalSettings{","}));
    const auto lines = python(R"(
import csv
with open(")" + file.string() + R"(", newline="", encoding="utf-8-sig") as f:
    rows = list(csv.reader(f, delimiter=";"))
print(len(rows), all(int(row[0]) == i for i, row in enumerate(rows)))
)");
    EXPECT_EQ(lines, std::vector<std::string>{"30000 True"});
}

TEST_F(ExportTest, AFailedExportLeavesThePreviousFile) {
    struct sigaction ignore = {}, previousAction = {};
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, write fails with EFBIG instead and the export can report it. The old action is put
    // back after the loop.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previousAction), 0);
    rlimit previous = {};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    for (const char* name : {"out.csv", "out.xlsx"}) {
        SCOPED_TRACE(name);
        const auto file = dir / name;
        // The earlier file is written before the limit is lowered, so that only the export meets
        // it.
        writeBytes(file, "vorher");
        const std::string error = errorOf([&] {
            rlimit limit = previous;
            // Only the soft limit goes down; the hard one stays, so the process may raise the soft
            // limit again without privileges.
            limit.rlim_cur = 64;  // a full disk after a few bytes
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // The destructor lifts the limit also when the export throws, before errorOf hands
            // back the message and before later writes in this process.
            struct Restore {
                const rlimit& limit;
                ~Restore() { ::setrlimit(RLIMIT_FSIZE, &limit); }
            } restore{previous};
            if (std::string(name).ends_with(".csv")) writeReportCsv(file, table, cells());
            else writeReportXlsx(file, table, cells());
        });
        // Only the beginning is compared, by rfind at position 0; the system's reason that follows
        // is left open here.
        EXPECT_EQ(error.rfind("Datei \"" + file.string() + "\" kann nicht erstellt werden.", 0), 0u) << error;
        EXPECT_EQ(readBytes(file), "vorher");
        // Clears the old file away so that the listing after the loop shows a leftover temporary
        // file and nothing else but "reporting".
        std::filesystem::remove(file);
    }
    ::sigaction(SIGXFSZ, &previousAction, nullptr);
    EXPECT_EQ(fileNames(dir.path()), std::vector<std::string>{"reporting"}) << "no temporary file left";
    // With no folder to write into, the message must name the full path asked for and say that the
    // path was not found.
    expectError([&] { writeReportCsv(dir / "missing" / "out.csv", table, cells()); },
                "Datei \"" + (dir / "missing" / "out.csv").string() +
                    "\" kann nicht erstellt werden. Das System kann den angegebenen Pfad nicht finden");
}

}  // namespace
}  // namespace zelminor::test

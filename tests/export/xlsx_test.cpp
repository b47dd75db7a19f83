// SPDX-License-Identifier: GPL-3.0-or-later
// The workbook where the format or the system sets limits: a German locale,
// the last row of a sheet, the longest cell, a killed or failing writer;
// read back by openpyxl and Python's zipfile.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <fcntl.h>

#include "export/CsvExport.h"
#include "export/XlsxExport.h"
#include "export/XlsxExportDetail.h"
#include "report/SuperclixReport.h"
#include "tests/support/ExpectError.h"
#include "tests/support/PythonScript.h"
#include "tests/support/ReportFixture.h"
#include "tests/support/ReportTable.h"

namespace zelminor::test {
namespace {

// Builds reports and tables that push the workbook export to a limit, writes them, and compares
// what Python scripts print about the files with fixed lines. superclixReport makes the service's
// answer, which XlsxTest::load sends through a real report run; textColumn fills a table directly
// where no network is needed. SheetRowLimit and GermanLocale change state of the whole process, so
// they must enclose the export and end with their scope.
std::string superclixReport(int lines) {
    std::string report =
        "Nummer;Status;Datum;Uhrzeit;Provision;Umsatz;Programm;Programm-ID;SubID;Klickdatum;Bestelldatum;Bemerkung;\r\n";
    for (int i = 1; i <= lines; ++i)
        report += std::to_string(1000 + i) + (i % 2 ? ";offen;" : ";freigegeben;") + "2024-03-0" +
                  std::to_string(i % 9 + 1) + ";10:15;" + std::to_string(i) + "2,5;99,76;Shop;17;s" +
                  std::to_string(i) + ";05.03.2024 10:15;2024-03-05 10:15:30;;\r\n";
    return report;
}

class XlsxTest : public ReportFixture {
protected:
    // Called once by each test with its own report, as the tests need different lengths and
    // contents. The answer is queued first because the run fetches it within the call.
    void load(const std::string& report) {
        server.enqueue(httpAnswer(200, "OK", report));
        LoadSuperclixReport(ctx, {"4711", "pw", "2024-03-01", "2024-03-31"});
    }
    ReportCells cells() const { return ReportCells(table, &networkInfo(Network::Superclix), ctx.regional); }
};

// Every sheet's rows up to `limit` rows; 0 is the format's.
struct SheetRowLimit {
    explicit SheetRowLimit(std::uint32_t rows) { detail::setSheetRowLimitForTesting(rows); }
    // Runs also when an ASSERT leaves the test early, so a small limit can't reach the tests after
    // it.
    ~SheetRowLimit() { detail::setSheetRowLimitForTesting(0); }
};

// The whole process under a German locale, as Qt sets it from the desktop's.
struct GermanLocale {
    // The name is copied into a string before the locale changes, because the buffer setlocale
    // returns may be overwritten by the next call.
    GermanLocale() : before(std::setlocale(LC_ALL, nullptr)) {
        // If the locale isn't installed, setlocale returns null and changes nothing. A constructor
        // can't use ASSERT, so the test checks `ok` itself.
        ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanLocale() { std::setlocale(LC_ALL, before.c_str()); }
    std::string before;
    bool ok = false;
};

// A table of one text column: the header "Text", then the rows.
ResultTable textColumn(const std::vector<std::string>& rows) {
    // rows[r] lands in table row r + 1, which is sheet row r + 2: the first text stands in A2.
    ResultTable table;
    table.setColumnCount(1);
    table.setRowCount(static_cast<int>(rows.size()) + 1);
    table.setCell(0, 0, "Text");
    for (std::size_t r = 0; r < rows.size(); ++r) table.setCell(0, static_cast<int>(r) + 1, rows[r]);
    return table;
}

TEST_F(XlsxTest, UnderAGermanLocaleNumbersAndMarginsStayNumbers) {
    load(superclixReport(2));
    WorkbookExtras extras;
    extras.changes = std::vector<ChangeRow>{{"1001", 19787, "Shop", "amount", "offen", "offen", 1250, 9976}};
    extras.analysis = Analysis{};
    // Amounts in cents. The expected cells follow from them: B3 is 137.26, E3 the growth over the
    // previous period, (137.26 - 12.50) / 12.50 = 9.9808, and B9 the share 25.00 / 137.26 =
    // 0.1821.
    extras.analysis->current = {2, 13726, 9976, 1250, 2500, 1000};
    extras.analysis->previous = {1, 1250, 0, 1250, 0, 500};
    extras.analysis->programs.push_back({"Shop", {2, 13726, 9976, 1250, 2500, 1000}, {}});
    extras.analysis->buckets.push_back({19787, "05.03.2024", {2, 13726, 9976, 1250, 2500, 1000}});
    extras.periodLabel = "01.03.2024 – 31.03.2024";
    const auto file = dir / "de.xlsx";
    {
        // The locale holds for this block only, which covers the export and the check after it.
        const GermanLocale german;
        ASSERT_TRUE(german.ok) << "de_DE.UTF-8 is not generated (tools/install-deps.sh does it)";
        writeReportXlsx(file, table, cells(), extras);
        // An export could get decimal points by switching the whole process to the C locale; the
        // comma here shows that the German one is still in force afterwards.
        EXPECT_STREQ(std::localeconv()->decimal_point, ",") << "the process keeps its locale";
    }
    // The pattern looks through every part of the package for a number with a decimal comma, as a
    // cell's or a chart's cached value or as an attribute such as a margin. The margins are
    // collected in a set, so one pair in the output means that all sheets agree.
    const auto lines = python(R"(
import openpyxl, re, zipfile
wb = openpyxl.load_workbook(")" + file.string() + R"(")
ws = wb["Bericht"]
print(ws["E2"].value, ws["F2"].value, ws["E3"].value)
print(sorted({(s.page_margins.left, s.page_margins.top) for s in wb}))
print(wb["Auswertung"]["B3"].value, wb["Auswertung"]["E3"].value, wb["Auswertung"]["B9"].value)
commas = []
with zipfile.ZipFile(")" + file.string() + R"(") as z:
    for name in z.namelist():
        text = z.read(name).decode("utf-8")
        commas += [(name, m) for m in re.findall(r'<(?:c:)?v>-?[0-9]+,[0-9]+<|="-?[0-9]+,[0-9]+"', text)]
print("decimal commas", commas)
)");
    EXPECT_EQ(lines, (std::vector<std::string>{"12.5 99.76 22.5", "[(0.7, 0.75)]",
                                               "137.26 9.980799999999999 0.1821360920880082",
                                               "decimal commas []"}));
}

TEST_F(XlsxTest, ATableLongerThanASheetGoesOnInTheNextWithItsHeader) {
    load(superclixReport(7));  // 16 rows: the header, 7 lines, 8 rows of totals
    // The sheets expected below are counted from this number: a limit of 5 leaves 4 rows under
    // each header, so 15 rows fill four sheets as 4 + 4 + 4 + 3.
    ASSERT_EQ(table.rowCount(), 16);
    WorkbookExtras extras;
    extras.changes.emplace();
    // Nine changes at four a sheet give 4 + 4 + 1. A new transaction has no earlier status or
    // amount, hence the two empty fields.
    for (int i = 1; i <= 9; ++i) extras.changes->push_back({std::to_string(1000 + i), 19787, "Shop", "new", {}, "offen", {}, 100});
    // Must stay alive until writeReportXlsx has returned.
    const SheetRowLimit limit(5);
    const auto file = dir / "long.xlsx";
    writeReportXlsx(file, table, cells(), extras);
    const auto lines = python(R"(
import openpyxl
wb = openpyxl.load_workbook(")" + file.string() + R"(")
for ws in wb:
    rows = [[c.value for c in row[:2]] for row in ws.iter_rows()]
    print(ws.title, ws.max_row, ws.freeze_panes, ws.auto_filter.ref, rows[0], [r for r in rows[1:]])
)");
    // The filter covers transactions only: A1:L5 and A1:L4, then just the header, A1:L1, on the
    // two sheets that hold nothing but totals. "Bericht (2)" ends at row 4 because the table's
    // blank line before the totals leaves no cell in row 5. The changes have no filter on any
    // sheet.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Bericht 5 A2 A1:L5 ['Nummer', 'Status'] [['1001', 'offen'], ['1002', 'freigegeben'], "
                         "['1003', 'offen'], ['1004', 'freigegeben']]",
                         "Bericht (2) 4 A2 A1:L4 ['Nummer', 'Status'] [['1005', 'offen'], ['1006', 'freigegeben'], "
                         "['1007', 'offen']]",
                         "Bericht (3) 5 A2 A1:L1 ['Nummer', 'Status'] [[None, 'ges.Prov'], [None, 'freigegeben'], "
                         "[None, 'offen'], [None, 'storniert']]",
                         "Bericht (4) 3 A2 A1:L1 ['Nummer', 'Status'] [[None, None], [None, 'Umsatz:']]",
                         "Änderungen 5 A2 None ['Nummer', 'Datum'] [['1001', datetime.datetime(2024, 3, 5, 0, 0)], "
                         "['1002', datetime.datetime(2024, 3, 5, 0, 0)], ['1003', datetime.datetime(2024, 3, 5, 0, 0)], "
                         "['1004', datetime.datetime(2024, 3, 5, 0, 0)]]",
                         "Änderungen (2) 5 A2 None ['Nummer', 'Datum'] [['1005', datetime.datetime(2024, 3, 5, 0, 0)], "
                         "['1006', datetime.datetime(2024, 3, 5, 0, 0)], ['1007', datetime.datetime(2024, 3, 5, 0, 0)], "
                         "['1008', datetime.datetime(2024, 3, 5, 0, 0)]]",
                         "Änderungen (3) 2 A2 None ['Nummer', 'Datum'] [['1009', datetime.datetime(2024, 3, 5, 0, 0)]]",
                     }));
}

// The real limit once, on a narrow sheet: 1 048 576 rows, the header included.
// (The report's table itself holds at most as many rows as a sheet.)
TEST(XlsxRows, TheFormatsLastRowIsTheSheetsLast) {
    const TempDir dir;
    // Five more than fit: the header takes one of the 1 048 576 rows, so changes n0 to n1048574
    // fill the first sheet and n1048575 to n1048579 go to rows 2 to 6 of the next.
    constexpr int kChanges = 1'048'580;
    const ResultTable table = textColumn({"eins"});
    WorkbookExtras extras;
    // Creates all rows at once; the loop then sets only number and kind and leaves the other
    // fields at their defaults.
    extras.changes.emplace(kChanges);
    for (int i = 0; i < kChanges; ++i) {
        (*extras.changes)[static_cast<std::size_t>(i)].number = "n" + std::to_string(i);
        (*extras.changes)[static_cast<std::size_t>(i)].kind = "gone";
    }
    const auto file = dir / "rows.xlsx";
    writeReportXlsx(file, table, ReportCells(table, nullptr, RegionalSettings{","}), extras);
    // The sheet is streamed instead of loaded: the first 3000 bytes give the dimension and the
    // first cells, and a tail of 600 bytes, carried along from block to block, gives the last one.
    // That tail may begin inside a UTF-8 character, so decoding errors are ignored. The raw string
    // needs the delimiter "py" because the pattern itself contains )".
    const auto lines = python(R"py(
import re, zipfile
with zipfile.ZipFile(")py" + file.string() + R"py(") as z:
    for name in ["xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"]:
        with z.open(name) as f:
            head = f.read(3000).decode()
            tail = b""
            while block := f.read(1 << 20):
                tail = (tail + block)[-600:]
        cells = re.findall(r'<c r="A([0-9]+)"[^>]*><is><t>([^<]*)</t>', head + tail.decode(errors="ignore"))
        print(name, re.search(r'<dimension ref="([^"]+)"', head).group(1), cells[0], cells[1], cells[-1])
    print(re.findall(r'<sheet name="([^"]+)"', z.read("xl/workbook.xml").decode()))
)py");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "xl/worksheets/sheet2.xml A1:H1048576 ('1', 'Nummer') ('2', 'n0') ('1048576', 'n1048574')",
                         "xl/worksheets/sheet3.xml A1:H6 ('1', 'Nummer') ('2', 'n1048575') ('6', 'n1048579')",
                         "['Bericht', 'Änderungen', 'Änderungen (2)']",
                     }));
}

// An Adcell report ends with the service's totals line: not a transaction.
TEST(XlsxRows, TheAutofilterLeavesOutAnAdcellReportsTotalsLine) {
    const TempDir dir;
    // The last line has amounts but no ID, date or status. It becomes sheet row 4, below the
    // header and two transactions.
    const ResultTable table = importedReport(dir.path(), Network::Adcell,
                                             "ID;Datum;a;Programm;b;c;SubID;Status;Umsatz;Provision;d;;\r\n"
                                             "1;2024-03-05;;Shop;;;s;offen;10,00;1,00;;;\r\n"
                                             "2;2024-03-06;;Shop;;;s;bestätigt;20,00;2,00;;;\r\n"
                                             ";;;;;;;;30,00;3,00;;;\r\n");
    const auto file = dir / "adcell.xlsx";
    writeReportSheetXlsx(file, table, ReportCells(table, &networkInfo(Network::Adcell), RegionalSettings{","}));
    const auto lines = python(R"(
import openpyxl
ws = openpyxl.load_workbook(")" + file.string() + R"(")["Bericht"]
print(ws.max_row, ws.auto_filter.ref, ws["J4"].value)
)");
    // All four rows are written and J4 holds the total as the number 3, but the filter stops at
    // row 3. Otherwise sorting or filtering would treat the total as one more transaction.
    EXPECT_EQ(lines, (std::vector<std::string>{"4 A1:K3 3"}));
}

TEST(XlsxCells, TextsLongerThanTheFormatAllowsAreCutAndCounted) {
    const TempDir dir;
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units, as Excel counts
    std::string umlauts;
    // 32 767 characters in 65 534 bytes: this text fits, and would be cut only if bytes were
    // counted instead of characters.
    for (int i = 0; i < 32'767; ++i) umlauts += "\xC3\xA4";
    // The second text is 32 766 + 2 + 1 = 32 769 units long. A cut at 32 767 would fall between
    // the emoji's two units, so the whole emoji has to go and 32 766 characters remain. The fourth
    // text is exactly at the limit and must stay whole.
    const ResultTable table = textColumn({std::string(40'000, 'a'), std::string(32'766, 'b') + emoji + "c", umlauts,
                                          std::string(32'767, 'd'), "kurz"});
    const ReportCells cells(table, nullptr, RegionalSettings{","});
    const auto file = dir / "long.xlsx";
    writeReportXlsx(file, table, cells);
    writeReportCsv(dir / "long.csv", table, cells);
    const auto lines = python(R"(
import csv, openpyxl
ws = openpyxl.load_workbook(")" + file.string() + R"(")["Bericht"]
print([(len(c.value), c.value[-1]) for c in ws["A"][1:6]], ws.auto_filter.ref, ws["A7"].value, ws["A8"].value)
with open(")" + (dir / "long.csv").string() + R"(", newline="", encoding="utf-8-sig") as f:
    print([len(row[0]) for row in csv.reader(f, delimiter=";")][1:])
)");
    // Only the first two texts were too long, hence the note's "2". It stands in A8, below an
    // empty row and outside the filter, which ends at row 6. Python counts the emoji as one
    // character, so the CSV shows 32768 for the second text.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[(32767, 'a'), (32766, 'b'), (32767, 'ä'), (32767, 'd'), (4, 'z')] A1:A6 None Hinweis: 2 "
                         "Zellen waren länger als 32.767 Zeichen und sind hier nach 32.767 Zeichen abgeschnitten; die "
                         "CSV-Datei enthält sie vollständig.",
                         "[40000, 32768, 32767, 32767, 4]",  // the CSV keeps them whole
                     }));
}

TEST(XlsxFiles, AKilledExportsTemporaryFileGoesTheNextTimeAndALiveOneStays) {
    const TempDir dir;
    std::vector<std::string> rows;
    // Enough rows to keep the writer busy while the parent looks for its file.
    for (int i = 0; i < 70'000; ++i) rows.push_back(std::to_string(i));
    const ResultTable table = textColumn(rows);
    const ReportCells cells(table, nullptr, RegionalSettings{","});
    const auto file = dir / "bericht.xlsx";
    // A writer killed by kill -9 while it writes the workbook's file.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit, so it neither runs the test program's exit handlers nor flushes
    // output buffers copied by the fork.
    if (child == 0) {
        writeReportXlsx(file, table, cells);
        ::_exit(0);
    }
    // A size above zero shows that the writer has got past creating the file and is filling it.
    // The loop below asks every 200 microseconds and also stops when the child has ended by
    // itself.
    const auto writing = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename().string().starts_with("bericht.xlsx.tmp-") && entry.file_size() > 0)
                return true;
        return false;
    };
    while (!writing() && ::waitpid(child, nullptr, WNOHANG) == 0) ::usleep(200);
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting here makes sure the child is gone, and with it the descriptors and locks it held,
    // before the next export looks at the folder.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";
    // libxlsxwriter's own scratch files ("tmp.XXXXXXXXXX") live unnamed but
    // for an instant after their creation; a kill in that instant leaves one,
    // which is not ours to know and stays.
    const auto ours = [&] {
        std::vector<std::string> names;
        for (const std::string& name : fileNames(dir.path()))
            if (!name.starts_with("tmp.")) names.push_back(name);
        return names;
    };
    // One name means that the killed writer left its temporary file and that nothing stands under
    // the final name "bericht.xlsx".
    const auto left = ours();
    ASSERT_EQ(left.size(), 1u) << testing::PrintToString(left);
    EXPECT_EQ(left[0].rfind("bericht.xlsx.tmp-", 0), 0u) << left[0];
    // One that a running writer holds, and another target's.
    writeBytes(dir / "bericht.xlsx.tmp-live01", "being written");
    const int live = ::open((dir / "bericht.xlsx.tmp-live01").c_str(), O_RDONLY | O_CLOEXEC);
    // A flock lock belongs to the open file description, not to the process. The export opening
    // the same file again is therefore kept out by this lock, just as if another process held it.
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    // Nobody holds this file, so only its name can save it: an export may clear away leftovers of
    // its own target alone.
    writeBytes(dir / "andere.xlsx.tmp-Ab12Cd", "someone else's");
    writeReportXlsx(file, table, cells);
    ::close(live);
    // The killed writer's file has gone, while the locked one and the other target's are still
    // there beside the finished workbook.
    EXPECT_EQ(ours(), (std::vector<std::string>{"andere.xlsx.tmp-Ab12Cd", "bericht.xlsx", "bericht.xlsx.tmp-live01"}));
}

TEST(XlsxFiles, AFailedWriteSaysWhyInGermanAndNothingInEnglish) {
    const TempDir dir;
    const ResultTable table = textColumn({"eins", "zwei"});
    const ReportCells cells(table, nullptr, RegionalSettings{","});
    const auto file = dir / "voll.xlsx";
    struct sigaction ignore = {}, previousAction = {};
    // Turns the signal for an exceeded file size into the error EFBIG, which the message expected
    // below puts into words.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previousAction), 0);
    rlimit previous = {};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // Captures whatever the export or its library prints. The line written first stands for output
    // from elsewhere in the process and has to survive: keeping the library quiet must not cost
    // other messages.
    testing::internal::CaptureStderr();
    std::fprintf(stderr, "another thread's line\n");
    const std::string error = errorOf([&] {
        rlimit limit = previous;
        limit.rlim_cur = 4096;  // a full disk before the workbook's end
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Lifts the limit even though the export throws, before the captured output is read back.
        struct Restore {
            const rlimit& limit;
            ~Restore() { ::setrlimit(RLIMIT_FSIZE, &limit); }
        } restore{previous};
        writeReportXlsx(file, table, cells);
    });
    const std::string printed = testing::internal::GetCapturedStderr();
    ::sigaction(SIGXFSZ, &previousAction, nullptr);
    EXPECT_EQ(error, "Datei \"" + file.string() + "\" kann nicht erstellt werden. Die Datei ist zu groß");
    EXPECT_EQ(printed, "another thread's line\n");
    // No report was loaded into this folder, so it must be quite empty: neither a partial workbook
    // nor a temporary file.
    EXPECT_EQ(fileNames(dir.path()), std::vector<std::string>{});
}

TEST_F(XlsxTest, ColumnsAreAsWideAsTheirContents) {
    std::string report = superclixReport(3);
    // Supplies the extremes: a seven-digit amount for column E and a programme name of 200
    // characters for column G.
    report += "1099;storniert;2024-03-09;10:15;1234567,89;-5,00;" + std::string(200, 'P') +
              ";17;s9;05.03.2024 10:15;2024-03-05 10:15:30;Caf\xE9;\r\n";
    load(report);
    WorkbookExtras extras;
    extras.changes = std::vector<ChangeRow>{{"1099", 19787, "Shop", "status", "offen", "storniert", 100, 100}};
    extras.analysis = Analysis{};
    extras.analysis->programs.push_back({"Schuhhaus Müller", {2, 123075, 375, 123450, 0, 1234500}, {}});
    const auto file = dir / "wide.xlsx";
    writeReportXlsx(file, table, cells(), extras);
    const auto lines = python(R"(
import openpyxl
wb = openpyxl.load_workbook(")" + file.string() + R"(")
def w(ws, col): return round(ws.column_dimensions[col].width)
ws = wb["Bericht"]
# Amounts as "1.234.567,89 €", dates, date and time, a long text capped, a short one.
print(w(ws, "E"), w(ws, "C"), w(ws, "K"), w(ws, "G"), w(ws, "L"))
print([ws.title for ws in wb if not ws.column_dimensions])
print(w(wb["Programme"], "A"))
)");
    // Where nothing is capped, the width is the longest shown text plus two: "1.234.567,89 €" has
    // 14 characters and gives 16, a date with time has 19 and gives 21. Column C is wider than its
    // dates need because the totals' amounts stand below them. The 200 characters in G are held at
    // 61. "Schuhhaus Müller" gives 16 + 2 = 18, so the "ü" counts as one character, not as its two
    // bytes.
    EXPECT_EQ(lines, (std::vector<std::string>{"16 16 21 61 14", "[]", "18"}));
}

}  // namespace
}  // namespace zelminor::test

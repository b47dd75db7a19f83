// SPDX-License-Identifier: GPL-3.0-or-later
// The Superclix totals as the decimal numbers the cells say, added exactly
// and written as before: where a double's sum came out right, the same text.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "report/Import.h"
#include "report/SuperclixReport.h"
#include "tests/support/CentsText.h"
#include "tests/support/CaseName.h"
#include "tests/support/ReportTable.h"
#include "tests/support/TempDir.h"
#include "text/Error.h"

namespace zelminor::test {
namespace {

// Builds small Superclix reports in memory, imports them, runs AddSuperclixTotals and compares the
// five totals with hand-written text. A case's rows become CSV bytes in reportBytes, and totalsOf
// reads the totals back from both the summary and the table and joins them into one string. A last
// test does the same with a large file from a Python generator, whose own cent sums are the
// reference. The import has to come before the totals, since these are added up from the table's
// cells.
struct Row {
    const char* status;
    const char* commission;
    const char* revenue;
};

// One report and the text its five totals must give. In usual_cents the commissions 12,50, 3,75,
// 1,2 and 2 add up to 19,45; the last row's status is "Offen", so it counts in the overall total
// but in none of the three by status, and the offene total stays 3,75.
struct TotalsCase {
    // Becomes part of the gtest name, so it may hold only letters, digits and underscores and must
    // be unique within its suite.
    const char* name;
    std::vector<Row> rows;
    // gesamte | freigegebene | offene | stornierte Provision | Umsatz
    const char* totals;
    // Used for reading and writing alike: the point_separator case sets ".", and both its cells
    // and its expected text use the point.
    const char* separator = ",";
};

// Puts the status in column 1, the commission in 4 and the revenue in 5, counted from 0. The
// semicolon at each line's end makes a 13th, empty field, and the Superclix import refuses a line
// with fewer than 13.
std::string reportBytes(const std::vector<Row>& rows) {
    std::string bytes = "Nummer;Status;Datum;Uhrzeit;Provision;Umsatz;Programm;ID;SubID;Klick;Bestellung;Notiz;\r\n";
    int number = 1000;
    for (const Row& r : rows)
        bytes += std::to_string(++number) + ";" + r.status + ";2024-01-02;10:00;" + r.commission + ";" + r.revenue +
                 ";Shop;1;;2024-01-01;2024-01-02;;\r\n";
    return bytes;
}

// The summary's five amounts, checked against the cells of the totals rows.
std::string totalsOf(const TotalsCase& c) {
    TempDir dir;
    ResultTable table = importedReport(dir.path(), Network::Superclix, reportBytes(c.rows));
    LineList summary;
    const FixedWidthMeasurer measurer;
    HttpClient http;
    ReportContext ctx{.appDir = dir.path(), .regional = RegionalSettings{c.separator}, .table = table,
                      .summary = summary, .measurer = measurer, .idHttp1 = http};
    AddSuperclixTotals(ctx);
    // Rows in the table before the totals: the header plus the data rows. As rows count from 0, it
    // is also the index of the first row below them.
    const int n = static_cast<int>(c.rows.size()) + 1;
    const char* const labels[] = {"gesamte Provision: ", "freigegebene Provision: ", "offene Provision: ",
                                  "stornierte Provision: ", "generierter Umsatz: "};
    // The four commission totals start one row below n, and the revenue skips one row more. With
    // four data rows n is 5, and the amounts are read from rows 6, 7, 8, 9 and 11.
    const int rows[] = {n + 1, n + 2, n + 3, n + 4, n + 6};
    std::string joined;
    // A failed EXPECT does not stop the function, so the loop below checks the size again before
    // it indexes the lines.
    EXPECT_EQ(summary.lines.size(), 5u);
    for (std::size_t i = 0; i < 5 && i < summary.lines.size(); ++i) {
        // Column 2 holds the bare amount, while the summary line has a label in front; both must
        // carry the same text.
        const std::string amount(table.cell(2, rows[i]));
        EXPECT_EQ(summary.lines[i], labels[i] + amount);
        joined += (i ? " | " : "") + amount;
    }
    return joined;
}

class ExactTotals : public ::testing::TestWithParam<TotalsCase> {};
using test::PrintTo;

// Compares text, not numbers, so trailing zeros, the exponent form and rounding all matter. The
// case tie_the_double_missed adds up to 17371729909206,35, which has 16 digits; 15 are written, so
// the tie goes up to ,4.
TEST_P(ExactTotals, WrittenAsTheExactSum) { EXPECT_EQ(totalsOf(GetParam()), GetParam().totals); }

// What every one of these reports gave when a double added them: the same
// text, since the double's sum was right.
INSTANTIATE_TEST_SUITE_P(
    AsBefore, ExactTotals,
    ::testing::Values(
        TotalsCase{"usual_cents",
                   {{"freigegeben", "12,50", "125,00"},
                    {"offen", "3,75", "37,5"},
                    {"storniert", "1,2", "12"},
                    {"Offen", "2", "20"}},
                   "19,45 | 12,5 | 3,75 | 1,2 | 194,5"},
        TotalsCase{"header_only", {}, "0 | 0 | 0 | 0 | 0"},
        TotalsCase{"tenths", std::vector<Row>(10, {"offen", "0,1", "0,2"}), "1 | 0 | 1 | 0 | 2"},
        TotalsCase{"exponents",
                   {{"freigegeben", "1E3", "2,5e-1"},
                    {"offen", "1e", "-1E+2"},
                    {"storniert", "25E-1", "1,5E-"},
                    {"offen", "12345e-2", "1e0000000000000000000002"}},
                   "1126,95 | 1000 | 124,45 | 2,5 | 1,75"},
        TotalsCase{"many_decimals",
                   {{"freigegeben", "0,333", "1,23456789"},
                    {"freigegeben", "0,333", "-0,000001"},
                    {"offen", "0,334", "0,1234567890123456789"},
                    {"storniert", "12,345", "0,005"}},
                   "13,345 | 0,666 | 0,334 | 12,345 | 1,36302367901235"},
        TotalsCase{"signs_and_spaces",
                   {{"freigegeben", "-12,5", " 4,5 "},
                    {"offen", "-0,01", "+3"},
                    {"storniert", "+,5", ","},
                    {"storniert", "7,", "-0"}},
                   "-5,01 | -12,5 | -0,01 | 7,5 | 7,5"},
        TotalsCase{"large",
                   {{"freigegeben", "123456789012,34", "99999999999999"},
                    {"offen", "123456789012,34", "1"},
                    {"storniert", "-123456789012,34", "0,5"}},
                   "123456789012,34 | 123456789012,34 | 123456789012,34 | -123456789012,34 | 100000000000001"},
        TotalsCase{"beyond_plain_notation",
                   {{"freigegeben", "1E20", "0,00001"},
                    {"offen", "1234567890123456", "0,0001"},
                    {"storniert", "0,5", "1E-15"}},
                   "1,0000123456789E20 | 1E20 | 1,23456789012346E15 | 0,5 | 0,000110000000001"},
        TotalsCase{"too_small_for_a_double_reads_0",
                   {{"freigegeben", "1E-400", "0e999"}, {"offen", "-1E-99999999999999999999", "0"}},
                   "0 | 0 | 0 | 0 | 0"},
        TotalsCase{"long_fraction_below_fifteen_digits",
                   {{"freigegeben", "1", "0,00000000000000000001"}, {"offen", "12,50", "0,001"}},
                   "13,5 | 1 | 12,5 | 0 | 0,001"},
        TotalsCase{"point_separator",
                   {{"freigegeben", "12.5", "1e2"}, {"offen", "0.25", "-.5"}, {"storniert", "3", "1.005"}},
                   "15.75 | 12.5 | 0.25 | 3 | 100.505",
                   "."}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the double's sum was wrong: the exact sum's digits.
INSTANTIATE_TEST_SUITE_P(
    DoubleWasWrong, ExactTotals,
    ::testing::Values(
        TotalsCase{"tie_the_double_missed",
                   {{"freigegeben", "8194909266576,18", "1"}, {"freigegeben", "9176820642630,17", "2"}},
                   "17371729909206,4 | 17371729909206,4 | 0 | 0 | 3"},
        TotalsCase{"cancelled_out", {{"offen", "1E16", "1E20"}, {"offen", "1,5", "1"}, {"offen", "-1E16", "-1E20"}}, "1,5 | 0 | 1,5 | 0 | 1"},
        TotalsCase{"beyond_the_largest_double", {{"freigegeben", "1E308", "1"}, {"offen", "1E308", "1"}}, "2E308 | 1E308 | 1E308 | 0 | 2"},
        TotalsCase{"subnormal", {{"freigegeben", "5E-324", "1E-320"}}, "5E-324 | 5E-324 | 0 | 0 | 1E-320"},
        TotalsCase{"half_up_of_the_exact_digits",
                   {{"freigegeben", "0,1234567890123455", "1000000000,000005"}, {"offen", "0", "1000000000"}},
                   "0,123456789012346 | 0,123456789012346 | 0 | 0 | 2000000000,00001"}),
    [](const auto& info) { return std::string(info.param.name); });

// "12,34" as cents, the generator's one form of amount.
std::int64_t generatedCents(std::string_view text) {
    // Needs exactly two digits after the comma and no minus: "12,34" gives 12 * 100 + 34 = 1234,
    // but "12,5" would count as 1205.
    const std::size_t comma = text.find(',');
    return std::stoll(std::string(text.substr(0, comma))) * 100 + std::stoll(std::string(text.substr(comma + 1)));
}

// A million lines of the benchmark's generator, which adds up its amounts
// in integer cents; its "offen" takes "Offen" in too, which the report's
// total leaves out, so the test adds those rows up itself. About 10 s, most
// of it the generator; the sanitizer build takes a fifth of the lines.
TEST(GeneratedReport, TotalsAreTheGeneratorsExactCents) {
    // GTEST_SKIP leaves the test at once, so a machine without python3 reports it as skipped and
    // not as failed.
    if (std::system("python3 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is missing";
#ifdef __SANITIZE_ADDRESS__
    constexpr int kLines = 200000;
#else
    constexpr int kLines = 1000000;
#endif
    TempDir dir;
    const auto report = dir / "report.csv", expectedFile = dir / "expected.txt";
    const auto started = std::chrono::steady_clock::now();
    // ZELMINOR_GEN_REPORT has to be a string literal, since it is joined to its neighbours at
    // compile time. The single quotes keep a path with spaces in one argument for the shell.
    const std::string command = "python3 '" ZELMINOR_GEN_REPORT "' " + std::to_string(kLines) + " '" +
                                report.string() + "' --expected '" + expectedFile.string() + "'";
    // The rest reads the two files this command writes, so a failure must end the test here.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::map<std::string, std::string> expected;  // rows=1000000 commission=5701166.84 ...
    {
        // Pairs are separated by white space and split at the first '=': "rows=1000000" becomes
        // the value "1000000" under "rows".
        std::ifstream in(expectedFile);
        std::string pair;
        while (in >> pair) expected[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
    }
    // Turns "5701166.84" into 570116684 by removing the point, which gives cents only because two
    // decimals follow it. A name that is not in the file makes at() throw, and the test fails.
    const auto cents = [&](const std::string& name) {
        std::string euros = expected.at(name);
        return std::stoll(euros.erase(euros.find('.'), 1));
    };

    ResultTable table;
    importReportFile(table, report, networkInfo(Network::Superclix).shape);
    // The header is row 0, so the data fill rows 1 to kLines; the loop below depends on it.
    ASSERT_EQ(table.rowCount(), kLines + 1);
    // Taken off the offene line only: these rows stay part of the overall commission.
    std::int64_t capitalOffen = 0;
    for (int row = 1; row <= kLines; ++row)
        if (table.cell(1, row) == "Offen") capitalOffen += generatedCents(table.cell(4, row));
    LineList summary;
    const FixedWidthMeasurer measurer;
    HttpClient http;
    ReportContext ctx{.appDir = dir.path(), .regional = RegionalSettings{","}, .table = table, .summary = summary,
                      .measurer = measurer, .idHttp1 = http};
    AddSuperclixTotals(ctx);
    const std::vector<std::string> lines{
        "gesamte Provision: " + centsAsTotal(cents("commission")),
        "freigegebene Provision: " + centsAsTotal(cents("freigegeben")),
        "offene Provision: " + centsAsTotal(cents("offen") - capitalOffen),
        "stornierte Provision: " + centsAsTotal(cents("storniert")),
        "generierter Umsatz: " + centsAsTotal(cents("revenue"))};
    EXPECT_EQ(summary.lines, lines);
    // The same place as in totalsOf: n is kLines + 1 here, and the overall commission stands in
    // row n + 1.
    EXPECT_EQ(table.cell(2, kLines + 2), centsAsTotal(cents("commission")));
    std::cout << "generated, imported and totalled " << kLines << " lines in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() << " s\n";
}

}  // namespace
}  // namespace zelminor::test

// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/AutoSize.h"
#include "text/Error.h"
#include "report/Import.h"
#include "report/Network.h"
#include "tests/support/ExpectError.h"
#include "tests/support/TempDir.h"

namespace zelminor::test {
namespace {

// Checks the import of Superclix and Adcell CSV files into a ResultTable and the sizing of its
// columns. The fixture puts a report where the network expects it below a temporary directory,
// runs the import on that directory and then looks at counts, cells and widths. Much of it is
// about what is left in the table after a failed import or an earlier report, also in cells
// outside the shown rows and columns. setCell and cell take the column first.
const std::filesystem::path kFixtures = std::filesystem::path(ZELMINOR_TEST_DATA_DIR) / "reports";

// Width in pixels = characters, so texts of a given length measure exactly.
const FixedWidthMeasurer kOnePixel(1);

// Each test gets its own directory and a new table, so files and rows do not carry over from one
// test to the next.
class ImportTest : public ::testing::Test {
protected:
    void placeReport(const std::filesystem::path& rel, const std::string& bytes) {
        // The file's path can have folders in front, and writing into a missing folder would fail.
        std::filesystem::create_directories((dir / rel).parent_path());
        writeBytes(dir / rel, bytes);
    }
    void placeFixture(const std::filesystem::path& rel, const char* fixture) {
        placeReport(rel, readBytes(kFixtures / fixture));
    }
    std::string importError(const std::string& bytes) { return importError(table, bytes); }
    // Gives the message of the error the import throws, or "(no error)". It writes over the same
    // Superclix file each time, so a test can call it repeatedly.
    std::string importError(ResultTable& into, const std::string& bytes) {
        placeReport(networkInfo(Network::Superclix).csvFile, bytes);
        return test::errorOf([&] { FillGridFromSuperclixCsv(into, dir.path(), kOnePixel); });
    }

    TempDir dir;
    ResultTable table;
};

TEST_F(ImportTest, SuperclixFixture) {
    placeFixture(networkInfo(Network::Superclix).csvFile, "superclix_small.csv");
    // At six pixels per character "Nummer" takes 36, under the limit of 40, and keeps its width;
    // "Gartenmöbel Müller" takes 108 and gets 114. An umlaut counts as one character, though it is
    // two bytes.
    FillGridFromSuperclixCsv(table, dir.path(), FixedWidthMeasurer(6));

    EXPECT_EQ(table.rowCount(), 4);
    EXPECT_EQ(table.columnCount(), 12);
    EXPECT_EQ(table.fixedRows(), 1) << "only setting the row count to 1 drops the header row";
    EXPECT_EQ(table.cell(0, 0), "Nummer");
    EXPECT_EQ(table.cell(6, 1), "Gartenmöbel Müller");
    EXPECT_EQ(table.cell(8, 1), "a;b") << "quoted field with ';' stays one field, unquoted";
    EXPECT_EQ(table.cell(11, 1), "");
    EXPECT_EQ(table.cell(6, 2), "Shop \"Groß\" & Co");
    EXPECT_EQ(table.cell(11, 2), " Preis 5 € ");
    EXPECT_EQ(table.cell(6, 3), "Straßenbahn");
    EXPECT_EQ(table.cell(12, 3), "nicht gezeigt") << "the 13th field is stored outside the table";
    EXPECT_EQ(table.cell(12, 1), "");

    // Sized at 40 pixels, shown columns only.
    EXPECT_EQ(table.columnWidth(6), 18 * 6 + 6) << "Gartenmöbel Müller";
    EXPECT_EQ(table.columnWidth(0), 64) << "Nummer: 36 pixels";
    EXPECT_EQ(table.columnWidth(12), 64) << "the hidden 13th field is not measured";
}

TEST_F(ImportTest, EmptyFileGivesOneEmptyRow) {
    EXPECT_EQ(importError(""), "(no error)");
    EXPECT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.columnCount(), 12);
    EXPECT_EQ(table.cell(0, 0), "");
}

TEST_F(ImportTest, MissingFileGivesOpenError) {
    const std::string message = test::errorOf([&] { FillGridFromSuperclixCsv(table, dir.path(), kOnePixel); });
    EXPECT_THAT(message, ::testing::StartsWith("Datei "));
    EXPECT_THAT(message, ::testing::HasSubstr("stats.csv kann nicht geöffnet werden. "));
    // A new table has 5 rows, so this count shows it was left alone.
    EXPECT_EQ(table.rowCount(), 5) << "nothing changed before the file was open";
}

// A line with too few fields stops the import. The row count is already the
// number of lines; earlier rows and the fields of the short line before the
// missing one are in; the widths are not sized.
TEST_F(ImportTest, ShortLinesStopTheImport) {
    // The twelfth field is longer than 40 characters, so sizing would widen column 11; the 64
    // checked at the end shows that none took place.
    const std::string full = "a;b;c;d;e;f;g;h;i;j;k;llllllllllllllllllllllllllllllllllllllllllll;";  // 13 fields
    // Fields 0 to 11 are there and index 12 is missing, so the error names 12.
    const std::string twelve = "A;B;C;D;E;F;G;H;I;J;K;L";                                              // no trailing ';'
    struct Case {
        const char* name;
        std::string bytes;
        // Index of the first missing field, counted from 0, which equals the number of fields the
        // short line has: 2 for "x;y".
        int missing;
        int rows;
        // Counted from 0 too, so 1 is the file's second line.
        int shortRow;
    };
    const Case cases[] = {
        {"twelve fields without trailing ';'", full + "\r\n" + twelve + "\r\n" + full + "\r\n", 12, 3, 1},
        {"empty line inside", full + "\r\n\r\n" + full + "\r\n" + full, 0, 4, 1},
        {"file ending with an empty line", full + "\r\n" + full + "\r\n\r\n", 0, 3, 2},
        {"short first line", "x;y\n" + full + "\n", 2, 2, 0},
        {"text with a quote to the end", full + "\r\n\"a;b;c;d;e;f;g;h;i;j;k;l;m\r\n", 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new table for each case, or cells of the case before could pass for imported ones.
        ResultTable t;
        EXPECT_EQ(importError(t, c.bytes), "Listenindex überschreitet das Maximum (" + std::to_string(c.missing) + ")");
        EXPECT_EQ(t.rowCount(), c.rows);
        EXPECT_EQ(t.columnCount(), 12);
        for (int r = 0; r < c.shortRow; ++r) EXPECT_EQ(t.cell(11, r), "llllllllllllllllllllllllllllllllllllllllllll");
        if (c.missing == 12) {
            EXPECT_EQ(t.cell(11, c.shortRow), "L") << "fields before the missing one are copied";
        }
        for (int r = c.shortRow + 1; r < c.rows; ++r) EXPECT_EQ(t.cell(0, r), "") << "nothing after the short line";
        EXPECT_EQ(t.columnWidth(11), 64) << "no sizing after a failure";
    }
}

TEST_F(ImportTest, ReportLongerThanTheTableFailsAndLeavesNothingBehind) {
    std::string tooLong;
    // Writes kMaxIndex + 2 lines, one more than rows 0 to kMaxIndex can hold. Twelve semicolons
    // give the 13 fields a line needs, so no line is too short and the failure comes from the
    // length.
    for (int i = 0; i <= ResultTable::kMaxIndex + 1; ++i) tooLong += "x;;;;;;;;;;;;\n";
    EXPECT_NE(importError(tooLong), "(no error)");
    EXPECT_EQ(table.rowCount(), ResultTable::kMaxIndex + 1) << "every stored row lies within the counts";

    // The next report's ClearRows reaches every row of the failed one.
    table.clearRows();
    table.setRowCount(1);
    EXPECT_EQ(importError("a;;;;;;;;;;;;\n"), "(no error)");
    EXPECT_EQ(table.cell(0, 0), "a");
    // Spot checks up to the last possible row; an "x" here would be left from the failed import.
    for (int row : {1, 2, 1000, ResultTable::kMaxIndex}) EXPECT_EQ(table.cell(0, row), "") << row;
}

TEST_F(ImportTest, AdcellAfterSuperclixShowsNothingOfTheEarlierReport) {
    placeFixture(networkInfo(Network::Superclix).csvFile, "superclix_small.csv");
    placeFixture(networkInfo(Network::Adcell).csvFile, "adcell_small.csv");
    FillGridFromSuperclixCsv(table, dir.path(), kOnePixel);
    table.setCell(1, 5, "ges.Prov");  // a total row below the report
    // Raises the count past the total in row 5, so that the row belongs to the table when it is
    // cleared.
    table.setRowCount(12);

    // What a report does first, then the Adcell import.
    table.clearRows();
    table.setRowCount(1);
    FillGridFromAdcellCsv(table, dir.path(), kOnePixel);

    EXPECT_EQ(table.rowCount(), 4);
    EXPECT_EQ(table.columnCount(), 11);
    EXPECT_EQ(table.cell(1, 1), "Käseladen");
    EXPECT_EQ(table.cell(10, 1), "x?y") << "only columns 8 and 9 are stripped";
    EXPECT_EQ(table.cell(1, 2), "?Teest");
    EXPECT_EQ(table.cell(11, 0), "") << "twelfth field, hidden";
    // Superclix stores its 13th field in this column, outside the shown ones, so a leftover would
    // not be seen in the table itself.
    for (int r = 0; r < 12; ++r) EXPECT_EQ(table.cell(12, r), "") << "row " << r;
    EXPECT_EQ(table.cell(1, 5), "");

    // Indexed as [column - 8][row].
    const std::vector<std::vector<std::string>> stripped{
        {"Umsatz", "12,50", " ", "12,50"},     // column 8: the empty cell becomes " "
        {"Provision", "1,25", " ", "1,25"},  // column 9: a lone "?" too
    };
    for (int c : {8, 9})
        for (int r = 0; r < 4; ++r) EXPECT_EQ(table.cell(c, r), stripped[c - 8][r]) << c << "," << r;
}

TEST(AutoSizeColumns, WidestCellAgainstMinimum) {
    struct Case {
        const char* name;
        int widest;    // characters = pixels
        int previous;  // width before sizing
        int expected;
    };
    // The widest cell must exceed 40 to matter: 40 leaves the width alone, and 41 gives 41 + 6 =
    // 47. The old width then no longer counts, so 300 shrinks to 56 for a widest of 50.
    const Case cases[] = {
        {"exactly the minimum keeps the width", 40, 64, 64},
        {"one above becomes widest + 6", 41, 64, 47},
        {"narrow keeps a width left from before", 10, 120, 120},
        {"wide replaces a larger earlier width", 50, 300, 56},
        {"empty column keeps its width", 0, 64, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResultTable t;
        t.setRowCount(3);
        t.setColumnCount(2);
        t.setColumnWidth(1, c.previous);
        // Row 0 has five characters in every case, so a widest of 0 still measures 5, well under
        // the minimum.
        t.setCell(1, 0, "short");
        t.setCell(1, 2, std::string(static_cast<std::size_t>(c.widest), 'x'));
        t.setCell(1, 3, std::string(200, 'x'));  // below the rows: not measured
        t.setCell(2, 0, std::string(200, 'x'));  // right of the columns: not measured
        AutoSizeColumns(t, 40, kOnePixel);
        EXPECT_EQ(t.columnWidth(1), c.expected);
        EXPECT_EQ(t.columnWidth(2), 64);
    }
}

}  // namespace
}  // namespace zelminor::test

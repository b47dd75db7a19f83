// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/CaseName.h"
#include "tests/support/ExpectError.h"
#include "text/Error.h"
#include "report/ResultTable.h"

namespace zelminor {
namespace {

using test::PrintTo;

// Exercises ResultTable, a grid whose counts only set what is shown: cells can be written and read
// outside them. Text arrives as whole rows, as single cells or as one column's text with line
// breaks, and the tests mix these ways to check which write wins and what stays behind. Clearing,
// column reads and column writes work on the rows within the row count, so many tests place a cell
// just beyond it and look at it afterwards. The two small helpers write a row from a list and read
// the top of a column back.
void setRow(ResultTable& t, int row, std::vector<std::string_view> fields) { t.setRowCells(row, fields); }

// The strings are copies, so the result stays valid when the table changes later. Note the
// argument order: cells are addressed column first, while row writes take the row.
std::vector<std::string> column(const ResultTable& t, int c, int rows) {
    std::vector<std::string> out;
    for (int r = 0; r < rows; ++r) out.emplace_back(t.cell(c, r));
    return out;
}

TEST(ResultTableCounts, StartMinimumAndFixedHeaderRow) {
    ResultTable t;
    EXPECT_EQ(t.rowCount(), 5);
    EXPECT_EQ(t.columnCount(), 5);
    EXPECT_EQ(t.fixedRows(), 1);
    EXPECT_EQ(t.cell(4, 4), "");

    t.setRowCount(3);
    EXPECT_EQ(t.fixedRows(), 1);
    t.setColumnCount(0);
    EXPECT_EQ(t.columnCount(), 1);
    // A count below one is raised to one instead of being refused. With a single row left, the
    // header row gives way, so the fixed rows drop to 0.
    t.setRowCount(-7);
    EXPECT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.fixedRows(), 0);
    t.setRowCount(10);
    EXPECT_EQ(t.fixedRows(), 0) << "nothing brings the header row back";

    const auto rev = t.revision();
    t.setRowCount(10);
    t.setColumnCount(1);
    EXPECT_EQ(t.revision(), rev) << "setting the current value changes nothing";
    t.setCell(0, 0, "x");
    EXPECT_GT(t.revision(), rev);
}

TEST(ResultTableStorage, CellsOutsideTheCountsStayStored) {
    ResultTable t;
    t.setCell(20, 30, "far");
    // Seven fields go into a table showing five columns; "g" lands in column 6 and must be
    // readable all the same.
    setRow(t, 2, {"a", "b", "c", "d", "e", "f", "g"});
    EXPECT_EQ(t.cell(20, 30), "far");
    EXPECT_EQ(t.cell(6, 2), "g");

    // Shrinking to one by one and growing again must not cut anything off: column 20, row 30 is
    // back inside the 25 by 40 grid with its text.
    t.setRowCount(1);
    t.setColumnCount(1);
    t.setRowCount(40);
    t.setColumnCount(25);
    EXPECT_EQ(t.cell(20, 30), "far");
    EXPECT_EQ(t.cell(6, 2), "g");
    EXPECT_EQ(t.cell(21, 30), "");
    EXPECT_EQ(t.cell(7, 2), "");
}

TEST(ResultTableStorage, SingleCellsAndRowWritesOverrideEachOther) {
    ResultTable t;
    setRow(t, 0, {"a", "b", "c"});
    t.setCell(1, 0, "B");
    t.setCell(2, 0, "");
    EXPECT_EQ(column(t, 0, 1), std::vector<std::string>{"a"});
    EXPECT_EQ(t.cell(1, 0), "B");
    EXPECT_EQ(t.cell(2, 0), "") << "emptying hides the imported text";

    // A shorter row write replaces its cells and leaves the ones after it.
    setRow(t, 0, {"x"});
    t.setCell(5, 0, "side");
    // This row write reaches column 1, so it replaces the single cell "B". Column 2 was emptied by
    // hand and lies after the written fields, so the first import's "c" must not show again.
    setRow(t, 0, {"1", "2"});
    EXPECT_EQ(t.cell(0, 0), "1");
    EXPECT_EQ(t.cell(1, 0), "2");
    EXPECT_EQ(t.cell(2, 0), "");
    EXPECT_EQ(t.cell(5, 0), "side");
    setRow(t, 0, {"p", "q", "r", "s", "t"});
    setRow(t, 0, {"P"});
    EXPECT_EQ(t.cell(0, 0), "P");
    EXPECT_EQ(t.cell(4, 0), "t");
    EXPECT_EQ(t.cell(5, 0), "side");
}

TEST(ResultTableStorage, LongRowsKeepTheirCells) {
    // Rows whose text passes 64 KiB need wider offsets.
    ResultTable t;
    const std::string big(70000, 'x');
    // The third cell is the telling one: 70,001 characters come before it, more than the 65,535 a
    // 16-bit offset can hold.
    setRow(t, 0, {"a", big, "b"});
    EXPECT_EQ(t.cell(0, 0), "a");
    EXPECT_EQ(t.cell(1, 0), big);
    EXPECT_EQ(t.cell(2, 0), "b");
}

TEST(ResultTableStorage, IndexLimits) {
    ResultTable t;
    t.setCell(ResultTable::kMaxIndex, ResultTable::kMaxIndex, "corner");
    EXPECT_EQ(t.cell(ResultTable::kMaxIndex, ResultTable::kMaxIndex), "corner");
    // Indexes start at 0, so the highest allowed count is one more than the highest index.
    t.setRowCount(ResultTable::kMaxIndex + 1);
    EXPECT_EQ(t.rowCount(), ResultTable::kMaxIndex + 1);

    // The values sit directly outside the range, so an off-by-one in a check shows up. The
    // negative row is tried with an empty text: the index is refused even when there is nothing to
    // store.
    const std::vector<std::pair<const char*, std::function<void()>>> refused{
        {"column past the last", [&] { t.setCell(ResultTable::kMaxIndex + 1, 0, "x"); }},
        {"row past the last", [&] { t.setCell(0, ResultTable::kMaxIndex + 1, "x"); }},
        {"negative column", [&] { t.setCell(-1, 0, "x"); }},
        {"negative row", [&] { t.setCell(0, -1, ""); }},
        {"row write past the last row", [&] { setRow(t, ResultTable::kMaxIndex + 1, {"x"}); }},
        {"row count past the last row", [&] { t.setRowCount(ResultTable::kMaxIndex + 2); }},
        {"column width past the last column", [&] { t.setColumnWidth(ResultTable::kMaxIndex + 1, 10); }},
    };
    for (const auto& [name, action] : refused) {
        SCOPED_TRACE(name);
        EXPECT_THAT(test::errorOf(action), ::testing::HasSubstr("außerhalb des zulässigen Bereichs"));
    }
    EXPECT_EQ(t.cell(ResultTable::kMaxIndex + 1, 0), "") << "reading outside gives the empty text";
    EXPECT_EQ(t.cell(-1, -1), "");
}

TEST(ResultTableClearRows, EmptiesEveryColumnOfTheShownRowsOnly) {
    ResultTable t;
    t.setColumnCount(12);
    t.setRowCount(3);
    // Four rows of 13 fields go into a table showing 3 rows and 12 columns. Column 12 of the shown
    // rows must be cleared too, row 3 must not.
    for (int r = 0; r < 4; ++r) setRow(t, r, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "hidden"});
    t.setCell(40, 1, "far right");
    t.setCell(2, 2, "single");
    t.setCell(0, 9, "below");

    t.clearRows();
    EXPECT_EQ(t.rowCount(), 3);
    EXPECT_EQ(t.columnCount(), 12);
    for (int r = 0; r < 3; ++r)
        for (int c : {0, 2, 11, 12, 40}) EXPECT_EQ(t.cell(c, r), "") << c << "," << r;
    EXPECT_EQ(t.cell(12, 3), "hidden") << "row 3 lies beyond the row count";
    EXPECT_EQ(t.cell(0, 9), "below");

    // The table takes new rows after a clear as before.
    setRow(t, 0, {"new"});
    EXPECT_EQ(t.cell(0, 0), "new");
    // Ten rows bring rows 3 and 9 inside the count, so the second clear empties what the first one
    // spared.
    t.setRowCount(10);
    t.clearRows();
    EXPECT_EQ(t.cell(12, 3), "");
    EXPECT_EQ(t.cell(0, 9), "");
}

TEST(ResultTableClearRows, SingleCellsStayGoneWhenTheRowIsWrittenAgain) {
    // Single cells live apart from the imported rows; a later write to the
    // same row must not bring a cleared one back.
    ResultTable t;
    setRow(t, 1, {"a", "b"});
    t.setCell(3, 1, "stale");
    t.setCell(2, 2, "stale too");
    t.clearRows();
    t.setCell(0, 1, "fresh");
    t.setCell(0, 2, "fresh");
    EXPECT_EQ(t.cell(3, 1), "");
    EXPECT_EQ(t.cell(2, 2), "");
    EXPECT_EQ(t.cell(0, 1), "fresh");
}

TEST(ResultTableColumnText, ReadsShownRowsEachWithLineBreak) {
    ResultTable t;
    t.setRowCount(3);
    // Row 1 is never written but still gives its line break, which keeps line numbers and row
    // numbers in step. Row 3 is beyond the count and left out.
    setRow(t, 0, {"a", "x"});
    t.setCell(1, 2, "z");
    t.setCell(1, 3, "beyond");
    EXPECT_EQ(t.columnText(1), "x\r\n\r\nz\r\n");
    EXPECT_EQ(t.columnText(7), "\r\n\r\n\r\n");
}

struct ColumnWriteCase {
    const char* name;
    std::string text;
    std::vector<std::string> cells;  // rows 0 .. 2 afterwards
};

class ColumnTextWrite : public ::testing::TestWithParam<ColumnWriteCase> {};

TEST_P(ColumnTextWrite, FillsTheEmptiedRowsInOrder) {
    ResultTable t;
    t.setRowCount(3);
    for (int r = 0; r < 4; ++r) setRow(t, r, {"keep", "old"});
    t.setColumnText(1, GetParam().text);
    EXPECT_EQ(column(t, 1, 3), GetParam().cells);
    EXPECT_EQ(t.cell(1, 3), "old") << "rows beyond the count are not touched";
    EXPECT_EQ(column(t, 0, 3), (std::vector<std::string>{"keep", "keep", "keep"}));
}

// A row whose line is empty gets a single space, while a row the text has no line for stays empty.
// In "a\n\rb" the LF ends "a" and the CR ends an empty line, giving "a", " ", "b".
const ColumnWriteCase kColumnWrites[] = {
    {"CrLfLines", "a\r\nb\r\nc\r\n", {"a", "b", "c"}},
    {"LastLineWithoutBreak", "a\r\nb", {"a", "b", ""}},
    {"SurplusLinesDropped", "a\r\nb\r\nc\r\nd\r\n", {"a", "b", "c"}},
    {"EmptyLinesBecomeSpace", "\r\nb\r\n\r\n", {" ", "b", " "}},
    {"LoneCrAndLf", "a\rb\nc", {"a", "b", "c"}},
    {"LfCrIsTwoBreaks", "a\n\rb", {"a", " ", "b"}},
    {"EmptyTextEmptiesColumn", "", {"", "", ""}},
};

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ColumnTextWrite, ::testing::ValuesIn(kColumnWrites),
                         [](const auto& info) { return std::string(info.param.name); });

// Removing a character in place must give what the text round trip gives,
// also for cells written one by one and cells that hold line breaks.
TEST(ResultTableColumnText, RemovingACharacterEqualsTheRoundTrip) {
    const std::vector<std::pair<const char*, std::function<void(ResultTable&)>>> tables{
        {"imported rows",
         [](ResultTable& t) {
             // Column 1 holds only "?" here, so removal leaves an empty line and the round trip
             // turns it into " ". The marks in column 2 must survive.
             setRow(t, 0, {"h", "?", "a?b"});
             setRow(t, 1, {"h", "", "??"});
             setRow(t, 2, {"h", "x", std::string_view("keep")});
             setRow(t, 3, {"h", "1,2?5", std::string(70000, '?') + "y"});
         }},
        {"single cells",
         [](ResultTable& t) {
             setRow(t, 0, {"h", "a", "?"});
             t.setCell(1, 1, "?b?");
             t.setCell(1, 2, "");
             // Row 4 is beyond the count of 4, so its "?" stays in both tables.
             t.setCell(1, 4, "?beyond");
         }},
        {"line breaks inside cells",
         [](ResultTable& t) {
             // The break inside this cell shifts the rows below. After removal the lines are "a",
             // "b", "", "" and "c"; four rows take "a", "b", " " and " ", and "c" is dropped.
             t.setCell(1, 0, "a?\r\nb");
             t.setCell(1, 1, "?");
             t.setCell(1, 3, "c");
         }},
    };
    for (const auto& [name, fill] : tables) {
        SCOPED_TRACE(name);
        ResultTable direct, roundTrip;
        for (ResultTable* t : {&direct, &roundTrip}) {
            t->setRowCount(4);
            fill(*t);
        }
        direct.removeCharFromColumn(1, '?');
        std::string text = roundTrip.columnText(1);
        std::erase(text, '?');
        roundTrip.setColumnText(1, text);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(direct.cell(c, r), roundTrip.cell(c, r)) << c << "," << r;
    }
}

TEST(ResultTableWidths, DefaultAndKept) {
    ResultTable t;
    EXPECT_EQ(t.columnWidth(0), 64);
    EXPECT_EQ(t.columnWidth(5000), 64) << "columns that appear later start at the default";
    // The width belongs to the column index: it outlasts a column count that hides column 3, and a
    // clear.
    t.setColumnWidth(3, 100);
    t.setColumnCount(1);
    t.setColumnCount(12);
    t.clearRows();
    EXPECT_EQ(t.columnWidth(3), 100);
    EXPECT_EQ(t.columnWidth(4), 64);
}

}  // namespace
}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

#include "report/ResultTable.h"
#include "ui/ResultGrid.h"

namespace zelminor::test {
namespace {

// Puts a visible grid on a table of its own and checks how changes to that table reach the model,
// the headers and the clipboard. Row and column counts and widths arrive only with
// refreshFromTable(), while cell texts are read from the table on demand. So the tests fill the
// table, refresh, and then look at the model and the headers. SetUp waits until the window is
// exposed, because clicks and header positions need a view that is laid out.
class ResultGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        grid.resize(600, 300);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    QString shown(int row, int column) { return model.index(row, column).data().toString(); }

    // The order of these members counts: the grid is built on the table, and the model comes from
    // the grid. Destruction runs the other way round, so the table outlives the grid that refers
    // to it.
    ResultTable table;
    ResultGrid grid{table};
    ResultTableModel& model = grid.tableModel();
};

TEST_F(ResultGridTest, ShowsTheTableOnlyAfterRefresh) {
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.columnCount(), 5);
    EXPECT_FALSE(model.refresh()) << "nothing changed";

    table.setRowCount(3);
    table.setColumnCount(12);
    // setCell takes the column first, index() the row first: cell (6, 1) here is shown(1, 6)
    // below. With 12 columns the last one is 11, so column 12 lies outside.
    table.setCell(6, 1, "Gartenmöbel Müller");
    table.setCell(12, 1, "outside the columns");
    table.setColumnWidth(6, 113);
    EXPECT_EQ(model.rowCount(), 5) << "a view must not see counts the model has not announced";

    const QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    grid.refreshFromTable();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 12);
    EXPECT_EQ(shown(1, 6), "Gartenmöbel Müller");
    EXPECT_EQ(grid.horizontalHeader()->sectionSize(6), 113 + ResultTable::kGridLineWidth);
    EXPECT_EQ(grid.horizontalHeader()->sectionSize(0), ResultTable::kDefaultColumnWidth + ResultTable::kGridLineWidth);
    EXPECT_EQ(grid.verticalHeader()->sectionSize(2), ResultGrid::kRowHeight);

    // Cells read straight from the table: a later change shows once the view repaints.
    table.setCell(0, 0, "neu");
    EXPECT_EQ(shown(0, 0), "neu");
}

// After a big report the row header is made anew (to free its per-row
// list); it must look and scroll as the old one did.
TEST_F(ResultGridTest, RowsLookTheSameAfterABigReportAndASmallOne) {
    table.setRowCount(200000);
    grid.refreshFromTable();
    table.setRowCount(7);
    grid.refreshFromTable();
    QHeaderView* rows = grid.verticalHeader();
    EXPECT_FALSE(rows->isVisibleTo(&grid));
    EXPECT_EQ(rows->count(), 7);
    EXPECT_EQ(rows->sectionSize(6), ResultGrid::kRowHeight);
    EXPECT_EQ(rows->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(rows->sectionViewportPosition(3), 3 * ResultGrid::kRowHeight);
}

TEST_F(ResultGridTest, FirstRowIsAFixedHeaderUntilTheFirstReport) {
    const QModelIndex header = model.index(0, 1), cell = model.index(1, 1);
    EXPECT_EQ(header.data(Qt::BackgroundRole).value<QBrush>(), QGuiApplication::palette().button());
    EXPECT_FALSE(model.flags(header).testFlag(Qt::ItemIsSelectable));
    EXPECT_TRUE(model.flags(cell).testFlag(Qt::ItemIsSelectable));

    table.setRowCount(1);  // what every report does first
    table.setRowCount(4);
    grid.refreshFromTable();
    // A model reset makes older indexes invalid, so the cells are looked up anew instead of
    // reusing `header` and `cell`.
    EXPECT_FALSE(model.index(0, 1).data(Qt::BackgroundRole).isValid());
    EXPECT_TRUE(model.flags(model.index(0, 1)).testFlag(Qt::ItemIsSelectable));
    for (const QModelIndex& index : {model.index(0, 0), model.index(2, 3)})
        EXPECT_FALSE(model.flags(index).testFlag(Qt::ItemIsEditable));
}

TEST_F(ResultGridTest, CtrlCCopiesTheSelectedRangeAsTabSeparatedLines) {
    table.setRowCount(1);
    table.setRowCount(4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) table.setCell(c, r, std::to_string(r) + "/" + std::to_string(c));
    table.setCell(2, 2, "");
    grid.refreshFromTable();

    // A click and a shift+click select the range rows 1..2, columns 1..3.
    grid.setFocus();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(model.index(1, 1)).center());
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, grid.visualRect(model.index(2, 3)).center());
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
    // The emptied cell in row 2, column 2 keeps its place: the line reads "2/1", nothing, "2/3",
    // hence two tabs in a row. Rows are parted by a line break, with none after the last.
    EXPECT_EQ(QApplication::clipboard()->text(), "1/1\t1/2\t1/3\n2/1\t\t2/3");
}

}  // namespace
}  // namespace zelminor::test

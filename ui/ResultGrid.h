// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// StringGrid1: the result table on the second tab. Read-only, cells
// selectable as a range, grid lines, both scroll bars, one fixed row height
// (so a million rows need no per-row work), column widths from the table.
// Ctrl+C copies the selected range as tab-separated lines.
#include <QHeaderView>
#include <QTableView>

#include "report/ResultTable.h"
#include "ui/ResultTableModel.h"

namespace zelminor {

class ResultGrid final : public QTableView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 18;

    ResultGrid(const ResultTable& table, QWidget* parent = nullptr);

    // Shows the table as it is now: rows, columns, cells and widths.
    void refreshFromTable();

    // The selected range's text: the bounding rectangle of the selection,
    // cells separated by tabs, rows by newlines; unselected cells inside it
    // stay empty.
    QString selectedText() const;
    // The same as UTF-8, built in one piece: what Ctrl+C hands the clipboard.
    QByteArray selectedUtf8() const;

    ResultTableModel& tableModel() { return model_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    static void setUpRowHeader(QHeaderView* header);
    void applyColumnWidths();

    const ResultTable& table_;
    ResultTableModel model_;
    int headerRows_ = 0;  // the most rows the row header has had
};

}  // namespace zelminor

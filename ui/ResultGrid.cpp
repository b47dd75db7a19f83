#include "ui/ResultGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>

#include <algorithm>
#include <climits>

namespace zelminor {

ResultGrid::ResultGrid(const ResultTable& table, QWidget* parent)
    : QTableView(parent), table_(table), model_(table, this) {
    setModel(&model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setShowGrid(true);
    setWordWrap(false);
    // Columns are sized to their widest text; a text that still does not fit is cut, not shortened with "...".
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setMinimumSectionSize(1);
    applyColumnWidths();
}

void ResultGrid::refreshFromTable() {
    model_.refresh();
    applyColumnWidths();
}

void ResultGrid::applyColumnWidths() {
    // The table's widths leave out the grid line; the view draws it inside the section.
    QHeaderView* header = horizontalHeader();
    for (int c = 0; c < model_.columnCount(); ++c)
        header->resizeSection(c, table_.columnWidth(c) + ResultTable::kGridLineWidth);
}

QString ResultGrid::selectedText() const {
    const QItemSelection selection = selectionModel()->selection();
    if (selection.isEmpty()) return {};
    int top = INT_MAX, left = INT_MAX, bottom = -1, right = -1;
    for (const QItemSelectionRange& range : selection) {
        top = std::min(top, range.top());
        left = std::min(left, range.left());
        bottom = std::max(bottom, range.bottom());
        right = std::max(right, range.right());
    }
    const QItemSelectionModel* selected = selectionModel();
    QString text;
    for (int r = top; r <= bottom; ++r) {
        if (r > top) text += u'\n';
        for (int c = left; c <= right; ++c) {
            if (c > left) text += u'\t';
            const QModelIndex index = model_.index(r, c);
            if (selected->isSelected(index)) text += model_.data(index).toString();
        }
    }
    return text;
}

void ResultGrid::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(selectedText());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ResultGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>
#include <climits>
#include <cstring>

namespace zelminor {

ResultGrid::ResultGrid(const ResultTable& table, QWidget* parent)
    : QTableView(parent), table_(table), model_(table, this) {
    setModel(&model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setShowGrid(true);
    setTabKeyNavigation(false);  // Tab leaves the table, as in the other tabs; the arrows move inside
    setWordWrap(false);
    // Columns are sized to their widest text; a text that still does not fit is cut, not shortened with "...".
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    horizontalHeader()->hide();
    setUpRowHeader(verticalHeader());
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setMinimumSectionSize(1);
    applyColumnWidths();
}

void ResultGrid::setUpRowHeader(QHeaderView* header) {
    header->hide();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMinimumSectionSize(1);
    header->setDefaultSectionSize(kRowHeight);
}

void ResultGrid::refreshFromTable() {
    model_.refresh();
    // Qt's row header keeps a list entry per row at the most rows it ever
    // had; after a big report a fresh header gives that memory back.
    const int rows = model_.rowCount();
    headerRows_ = std::max(headerRows_, rows);
    if (headerRows_ > (1 << 16) && rows < headerRows_ / 4) {
        auto* fresh = new QHeaderView(Qt::Vertical, this);
        setUpRowHeader(fresh);
        setVerticalHeader(fresh);  // deletes the old one
        headerRows_ = rows;
    }
    applyColumnWidths();
}

void ResultGrid::applyColumnWidths() {
    // The table's widths leave out the grid line; the view draws it inside the section.
    QHeaderView* header = horizontalHeader();
    for (int c = 0; c < model_.columnCount(); ++c)
        header->resizeSection(c, table_.columnWidth(c) + ResultTable::kGridLineWidth);
}

QByteArray ResultGrid::selectedUtf8() const {
    const QItemSelection selection = selectionModel()->selection();
    if (selection.isEmpty()) return {};
    int top = INT_MAX, left = INT_MAX, bottom = -1, right = -1;
    for (const QItemSelectionRange& range : selection) {
        top = std::min(top, range.top());
        left = std::min(left, range.left());
        bottom = std::max(bottom, range.bottom());
        right = std::max(right, range.right());
    }
    // One range covering the rectangle (Ctrl+A, a drag) needs no test per cell.
    const bool whole = selection.size() == 1;
    const QItemSelectionModel* selected = selectionModel();
    const auto cellText = [&](int r, int c) -> std::string_view {
        if (!whole && !selected->isSelected(model_.index(r, c))) return {};
        return table_.cell(c, r);
    };
    // The size first, so that the text is built once, in place, at its length.
    qsizetype size = 0;
    for (int r = top; r <= bottom; ++r) {
        size += (r > top) + (right - left);
        for (int c = left; c <= right; ++c) size += static_cast<qsizetype>(cellText(r, c).size());
    }
    QByteArray text(size, Qt::Uninitialized);
    char* o = text.data();
    for (int r = top; r <= bottom; ++r) {
        if (r > top) *o++ = '\n';
        for (int c = left; c <= right; ++c) {
            if (c > left) *o++ = '\t';
            const std::string_view cell = cellText(r, c);
            if (!cell.empty()) std::memcpy(o, cell.data(), cell.size());
            o += cell.size();
        }
    }
    return text;
}

QString ResultGrid::selectedText() const { return QString::fromUtf8(selectedUtf8()); }

void ResultGrid::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        // The UTF-8 bytes go to the clipboard as they are; a QString of a
        // million rows would double the memory for nothing.
        auto* mime = new QMimeData;
        const QByteArray text = selectedUtf8();
        mime->setData(QStringLiteral("text/plain;charset=utf-8"), text);
        mime->setData(QStringLiteral("text/plain"), text);  // shared, not copied
        QApplication::clipboard()->setMimeData(mime);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

}  // namespace zelminor

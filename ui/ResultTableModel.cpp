// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ResultTableModel.h"

#include <QGuiApplication>
#include <QPalette>

namespace zelminor {

// Serves the result table to a view from two sources: cell texts are read from the table at each
// request, while the counts are a snapshot taken here and in refresh. The table is held by
// reference and must outlive the model.
ResultTableModel::ResultTableModel(const ResultTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
    takeCounts();
}

void ResultTableModel::takeCounts() {
    revision_ = table_.revision();
    rows_ = table_.rowCount();
    columns_ = table_.columnCount();
    fixedRows_ = table_.fixedRows();
}

// Cells have no children, so a valid parent has no rows.
int ResultTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int ResultTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant ResultTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
    case Qt::DisplayRole: {
        const std::string_view text = table_.cell(index.column(), index.row());
        // An empty cell gives an invalid QVariant, which spares building a QString.
        if (text.empty()) return {};
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    case Qt::BackgroundRole:
        if (index.row() < fixedRows_) return QGuiApplication::palette().button();
        return {};
    default: return {};
    }
}

Qt::ItemFlags ResultTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Enabled but not selectable: with one fixed row, row 0 looks active but cannot be picked.
    if (index.row() < fixedRows_) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// The counts change only between beginResetModel and endResetModel, so that views drop their old
// indexes along with the old size.
bool ResultTableModel::refresh() {
    if (table_.revision() == revision_ && table_.rowCount() == rows_ && table_.columnCount() == columns_) return false;
    beginResetModel();
    takeCounts();
    endResetModel();
    return true;
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::AccessibleTextRole) {
        if (orientation == Qt::Horizontal) {
            const std::string_view name = table_.cell(section, 0);
            const QString n = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).trimmed();
            // Sections count from 0, spoken names from 1: a blank header in section 2 is read as
            // "Spalte 3".
            return n.isEmpty() ? QStringLiteral("Spalte %1").arg(section + 1) : n;
        }
        return QStringLiteral("Zeile %1").arg(section + 1);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ResultTableModel.h"

#include <QGuiApplication>
#include <QPalette>

namespace zelminor {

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

int ResultTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int ResultTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant ResultTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
    case Qt::DisplayRole: {
        const std::string_view text = table_.cell(index.column(), index.row());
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
    if (index.row() < fixedRows_) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool ResultTableModel::refresh() {
    if (table_.revision() == revision_ && table_.rowCount() == rows_ && table_.columnCount() == columns_) return false;
    beginResetModel();
    takeCounts();
    endResetModel();
    return true;
}

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The result table as a Qt model. It reads the engine's ResultTable cell by
// cell when the view asks; nothing is copied, so a million rows cost the
// view no more than a hundred.
//
// The reports change the table without telling anyone. refresh(), called
// after every command, resets the model when the table's revision moved.
// The counts are taken at that moment, because a view must never see a row
// count that differs from what the model last announced.
#include <QAbstractTableModel>

#include <cstdint>

#include "report/ResultTable.h"

namespace zelminor {

class ResultTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ResultTableModel(const ResultTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The headers show numbers as the grid always did; to a screen reader a
    // column is named by the report's header line (row 0, which stays a row).
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // True when the table had changed since the last refresh.
    bool refresh();

    // Row 0 is painted and behaves like a header until the first report.
    bool hasFixedRow() const { return fixedRows_ > 0; }

private:
    void takeCounts();

    const ResultTable& table_;
    std::uint64_t revision_ = 0;
    int rows_ = 0;
    int columns_ = 0;
    int fixedRows_ = 0;
};

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/ReportCells.h"

#include <algorithm>
#include <string>

#include "history/merge/TransactionFields.h"
#include "report/SuperclixReport.h"
#include "text/AsciiCase.h"

namespace zelminor {

namespace {

bool namesADate(std::string_view header) {
    const std::string h = asciiLowered(header);
    return h.find("datum") != std::string::npos || h == "zeit";
}

}  // namespace

std::optional<double> excelSerial(std::string_view text, bool& withTime) {
    const auto day = parseDay(text);
    if (!day) return std::nullopt;
    constexpr double kUnixEpoch = 25569;  // 1970-01-01 as Excel counts
    double serial = kUnixEpoch + *day;
    withTime = text.size() > 10;
    if (withTime) {
        const auto digits = [&](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
        const int h = digits(11), m = digits(14), s = text.size() >= 19 ? digits(17) : 0;
        // A leap second has no serial of its own (23:59:60 would be the next
        // day's midnight): such a cell stays text.
        if (s == 60) return std::nullopt;
        serial += (h * 3600 + m * 60 + s) / 86400.0;
    }
    return serial;
}

ReportCells::ReportCells(const ResultTable& table, const NetworkInfo* network, RegionalSettings regional)
    : table_(table),
      columns_(static_cast<std::size_t>(table.columnCount()), CellKind::Text),
      dataEnd_(table.rowCount()),
      regional_(regional) {
    if (!network) return;
    const int rows = table.rowCount();
    // The eight rows a Superclix run appends: empty, four commission totals, empty, revenue, empty.
    constexpr int kTotalsRows = 8;
    if (network->labelledTotalRows && rows > kTotalsRows && table.cell(0, rows - 7).empty() &&
        table.cell(1, rows - 7) == "ges.Prov" && table.cell(1, rows - 2) == "Umsatz:")
        dataEnd_ = rows - kTotalsRows;
    else if (network->trailingNonTransactions > 0 && rows > 1)
        dataEnd_ = std::max(1, rows - network->trailingNonTransactions);
    for (int c = 0; c < table.columnCount(); ++c)
        if (namesADate(table.cell(c, 0))) columns_[static_cast<std::size_t>(c)] = CellKind::Date;
    for (const int c : {network->fixedColumns.commission, network->fixedColumns.revenue})
        if (c >= 0 && c < table.columnCount()) columns_[static_cast<std::size_t>(c)] = CellKind::Amount;
    labelledTotals_ = network->labelledTotalRows;
}

ReportCells::Value ReportCells::value(int column, int row) const {
    Value v;
    if (row == 0) return v;
    const std::string_view text = table_.cell(column, row);
    CellKind kind = columns_[static_cast<std::size_t>(column)];
    // The totals below a Superclix report: the sum beside its label, in a
    // row without a first field (a report line has its number there).
    if (labelledTotals_ && column == 2 && table_.cell(0, row).empty() && isSuperclixTotalsLabel(table_.cell(1, row)))
        kind = CellKind::Amount;
    if (kind == CellKind::Amount) {
        if (const auto cents = parseCents(text, regional_)) {
            v.kind = CellKind::Amount;
            v.cents = *cents;
        }
    } else if (kind == CellKind::Date) {
        if (const auto serial = excelSerial(text, v.withTime)) {
            v.kind = CellKind::Date;
            v.serial = *serial;
        }
    }
    return v;
}

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What each cell of the report's table is to a spreadsheet: an amount (a
// number in euros), a date (a day, maybe with its time) or text. The header
// line and every cell that does not read as its column's kind stay text.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "report/Amount.h"
#include "report/Network.h"
#include "report/ResultTable.h"

namespace zelminor {

enum class CellKind : std::uint8_t { Text, Amount, Date };

class ReportCells {
public:
    // network may be null (a table of no known report): every cell is text.
    ReportCells(const ResultTable& table, const NetworkInfo* network, RegionalSettings regional);

    struct Value {
        CellKind kind = CellKind::Text;
        std::int64_t cents = 0;  // Amount
        double serial = 0;       // Date: Excel's days since 1899-12-30, the time as the fraction
        bool withTime = false;   // Date: the cell had a time of day
    };
    Value value(int column, int row) const;
    // The row after the report's last transaction line: the totals below a
    // Superclix report and the closing totals line of an Adcell one are not
    // data (a table without them ends with its data).
    int dataEndRow() const { return dataEnd_; }

private:
    const ResultTable& table_;
    std::vector<CellKind> columns_;
    bool labelledTotals_ = false;
    int dataEnd_ = 0;
    RegionalSettings regional_;
};

// A date cell as Excel's serial day: "dd.mm.yyyy", "dd.mm.yyyy hh:mm",
// "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss".
std::optional<double> excelSerial(std::string_view text, bool& withTime);

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A report that names its currency and says what is paid, in the table as a
// network of that kind puts it there (no such network in the program's
// table: the tests bring their own row).
#include <string>
#include <vector>

#include "report/Network.h"
#include "report/ResultTable.h"

namespace zelminor::test {

inline const std::vector<std::string> kCurrencyHeader = {
    "Nummer", "Datum",        "Programm",        "Status",  "Provision", "Umsatz",
    "Währung", "Sub-ID",      "Klickdatum",      "Validiert am", "Ablehnungsgrund", "Bezahlt"};
struct CurrencyLine {
    std::string number, status, date, commission, currency, paid;
    std::string validatedAt = "", declineReason = "";
};
inline std::vector<std::string> cellsOf(const CurrencyLine& l) {
    return {l.number, l.date, "Shop", l.status, l.commission, "100,00", l.currency, "sub1", "2024-03-01 09:00",
            l.validatedAt, l.declineReason, l.paid};
}
inline const NetworkInfo& currencyNetwork() {
    static const NetworkInfo info = [] {
        NetworkInfo n = networkInfo(Network::Superclix);
        n.name = "Währungsnetz";
        n.key = "waehrungsnetz";
        n.shape = {12, 13};
        n.fixedColumns = {.status = 3, .commission = 4, .revenue = 5};
        n.fallbackColumns = {};
        n.trailingNonTransactions = 0;
        n.labelledTotalRows = false;
        return n;
    }();
    return info;
}
inline ResultTable currencyTable(const std::vector<CurrencyLine>& lines) {
    ResultTable table;
    table.setColumnCount(13);
    table.setRowCount(static_cast<int>(lines.size()) + 1);
    for (int c = 0; c < 12; ++c) table.setCell(c, 0, kCurrencyHeader[static_cast<std::size_t>(c)]);
    for (std::size_t r = 0; r < lines.size(); ++r) {
        const std::vector<std::string> cells = cellsOf(lines[r]);
        for (int c = 0; c < 12; ++c) table.setCell(c, static_cast<int>(r) + 1, cells[static_cast<std::size_t>(c)]);
    }
    return table;
}

}  // namespace zelminor::test

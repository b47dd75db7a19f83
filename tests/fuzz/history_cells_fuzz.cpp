// SPDX-License-Identifier: GPL-3.0-or-later
// The history's reading of a report's cells: the columns found from the
// header, and every cell as an amount, a day and a status. What it reads
// must write back and read the same; an amount both the history and the
// totals read must be the same amount. The first input byte picks the
// network and the decimal separator, the rest is a table (see tableFromText).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "history/merge/TransactionFields.h"
#include "text/Error.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace zelminor;

void checkAmount(std::string_view cell, const RegionalSettings& regional) {
    const auto cents = parseCents(cell, regional);
    if (!cents) return;
    const std::string euros = euroText(*cents);
    if (parseCents(euros, RegionalSettings{","}) != cents) fuzz::fail("euro text reads as another amount", euros);
    double value;
    try {
        value = parseAmount(cell, regional);
    } catch (const Error&) {
        return;  // one of the history's lenient forms
    }
    const double hundredfold = value * 100.0;
    if (std::fabs(hundredfold - static_cast<double>(*cents)) > 0.5 + 1e-9 + std::fabs(hundredfold) * 1e-12)
        fuzz::fail("the history and the totals read another amount", std::string(cell) + " -> " + euros);
}

void checkDay(std::string_view cell) {
    const auto day = parseDay(cell);
    if (!day) return;
    int y, m, d;
    civilFromDays(*day, y, m, d);
    if (y < 1900 || y > 9999 || daysFromCivil(y, m, d) != *day) fuzz::fail("day out of the calendar", cell);
    if (parseDay(dayText(*day)) != day) fuzz::fail("day text reads as another day", dayText(*day));
}

void checkStatus(const StatusWords& words, std::string_view cell) {
    const MappedStatus status = mapStatus(words, cell);
    if (status.code > kOtherStatus) fuzz::fail("status code out of range", cell);
    if (status.code == kOtherStatus && status.word != cell) fuzz::fail("another status lost its word", cell);
    if (!cell.empty() && status.word.empty() && statusText(status.code, status.word) != cell)
        fuzz::fail("status word dropped though it is not the code's", cell);
    if (mapStatus(words, statusText(status.code, status.word)).code != status.code)
        fuzz::fail("status text maps to another status", cell);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const NetworkInfo& network = networkInfo(data[0] & 1 ? Network::Adcell : Network::Superclix);
    const RegionalSettings regional{data[0] & 2 ? "." : ","};
    const ResultTable table =
        fuzz::tableFromText({reinterpret_cast<const char*>(data + 1), size - 1}, network.shape.columns);

    const TransactionColumns columns = findTransactionColumns(table, network);
    for (const int c : {columns.number, columns.status, columns.date, columns.program, columns.subId,
                        columns.commission, columns.revenue})
        if (c < -1 || c >= network.shape.fields) fuzz::fail("column outside the stored fields");
    for (int r = 0; r < table.rowCount(); ++r)
        for (int c = 0; c < network.shape.fields; ++c) {
            const std::string_view cell = table.cell(c, r);
            checkAmount(cell, regional);
            checkDay(cell);
            checkStatus(network.statusWords, cell);
        }
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/merge/ParsedRows.h"

#include <algorithm>

namespace zelminor {

namespace {

constexpr std::size_t kBlockRows = 8192;

// The merge's own thread, writing to SQLite, is the slower side: a few
// helpers keep up with it, and fewer blocks under way keep the memory small.
constexpr unsigned kMaxHelpers = 3;

}  // namespace

ParsedRowStream::ParsedRowStream(const TransactionKeys& keys, const ResultTable& table, const NetworkInfo& network,
                                 const TransactionColumns& columns, const RegionalSettings& regional,
                                 std::span<const std::uint32_t> order)
    : keys_(keys),
      table_(table),
      network_(network),
      columns_(columns),
      regional_(regional),
      order_(order),
      blocks_(kMaxHelpers, (order.size() + kBlockRows - 1) / kBlockRows, [this](std::size_t job, ParsedBlock& block) {
          parse(job * kBlockRows, std::min(order_.size(), (job + 1) * kBlockRows), block);
      }) {}

void ParsedRowStream::parse(std::size_t begin, std::size_t end, ParsedBlock& block) const {
    block.rows.clear();
    block.texts.clear();
    const auto cell = [&](int column, int row) { return column >= 0 ? table_.cell(column, row) : std::string_view{}; };
    // Rows in key order lie all over the table: their memory is asked for
    // ahead, so that the reads don't each wait for it.
    constexpr std::size_t kRecordAhead = 24, kCellsAhead = 12;
    const auto rowAt = [&](std::size_t i) { return keys_.entries[order_[i]].row; };
    for (std::size_t i = begin; i < std::min(end, begin + kRecordAhead); ++i) table_.prefetchRowRecord(rowAt(i));
    for (std::size_t i = begin; i < end; ++i) {
        if (i + kRecordAhead < end) table_.prefetchRowRecord(rowAt(i + kRecordAhead));
        if (i + kCellsAhead < end) table_.prefetchRowCells(rowAt(i + kCellsAhead));
        const KeyEntry& e = keys_.entries[order_[i]];
        const int row = e.row;
        const MappedStatus status = mapStatus(network_.statusWords, cell(columns_.status, row));
        const std::string_view commissionCell = cell(columns_.commission, row);
        const std::string_view revenueCell = cell(columns_.revenue, row);
        const CentsReading commission = readCents(commissionCell, regional_);
        const CentsReading revenue = readCents(revenueCell, regional_);
        ParsedRow r{e.hash,
                    row,
                    order_[i],
                    status.code,
                    false,
                    false,
                    static_cast<std::uint8_t>(commission.rounded + revenue.rounded),
                    commission.cents,
                    revenue.cents,
                    parseDay(cell(columns_.date, row)),
                    e.cells,
                    {},
                    {},
                    {},
                    {},
                    {}};
        r.unreadableCommission = unreadableAmount(r.commission, commissionCell);
        r.unreadableRevenue = unreadableAmount(r.revenue, revenueCell);
        block.texts.add({keys_.key(e), status.word, cell(columns_.program, row), cell(columns_.subId, row),
                         cell(columns_.number, row)});
        block.rows.push_back(r);
    }
}

void ParsedBlock::makeViews() {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ParsedRow& r = rows[i];
        const auto v = texts.views(i);
        r.key = v[0], r.word = v[1], r.program = v[2], r.subId = v[3], r.number = v[4];
    }
}

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/merge/ParsedRows.h"

#include <algorithm>

namespace zelminor {

namespace {

// Turns the report's rows, taken in the order of a list of entry indices, into ParsedRow records,
// 8192 to a block. Each block job covers its own slice of that list and only reads the shared
// keys, table and network, so helper threads can fill blocks side by side. Parsing leaves the
// string views and payment pointers of the rows unset; makeViews fills them in from the block's
// own stores, so it has to run after parse and before a row's texts are used.
constexpr std::size_t kBlockRows = 8192;

// The merge's own thread, writing to SQLite, is the slower side: a few
// helpers keep up with it, and fewer blocks under way keep the memory small.
constexpr unsigned kMaxHelpers = 3;

// Returns a view into the same characters, so the cell must outlive it; a blank cell comes back
// empty.
std::string_view trimmedCell(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A day of a date or a time stamp, also ISO 8601's "2024-03-05T10:00:00".
std::optional<std::int32_t> dayOfStamp(std::string_view text) {
    text = trimmedCell(text);
    // Trimming first puts the 'T' at index 10: "2024-03-05T10:00:00" is cut to "2024-03-05". Any
    // other text goes to parseDay whole.
    if (text.size() > 10 && text[10] == 'T') text = text.substr(0, 10);
    return parseDay(text);
}

// The match is exact, so "Ja" or an empty cell gives no value, which is not the same as unpaid.
std::optional<bool> paidOf(std::string_view text) {
    text = trimmedCell(text);
    if (text == "ja") return true;
    if (text == "nein") return false;
    return std::nullopt;
}

}  // namespace

// Keys, table, network and the memory behind order are not copied and must outlive the stream. The
// job count rounds up: 20000 rows make 3 jobs, the last covering 16384 to 19999.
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
    block.payments.clear();
    block.paymentTexts.clear();
    const auto cell = [&](int column, int row) { return column >= 0 ? table_.cell(column, row) : std::string_view{}; };
    // Rows in key order lie all over the table: their memory is asked for
    // ahead, so that the reads don't each wait for it.
    constexpr std::size_t kRecordAhead = 24, kCellsAhead = 12;
    const auto rowAt = [&](std::size_t i) { return keys_.entries[order_[i]].row; };
    // Primes the first rows, which the look-ahead in the main loop, starting 24 further on, would
    // miss.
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
        // Filled by position, so the values must follow the member order of ParsedRow. The payment
        // pointer stays null here because a growing payments vector may move its elements.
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
                    {},
                    nullptr};
        r.unreadableCommission = unreadableAmount(r.commission, commissionCell);
        r.unreadableRevenue = unreadableAmount(r.revenue, revenueCell);
        if (columns_.currency >= 0) {
            std::string_view currency = trimmedCell(cell(columns_.currency, row));
            if (currency.empty()) currency = "EUR";  // a row that names none is in euros
            // The column is the same for the whole table, so payments has either one element per
            // row, at the row's index, or none.
            block.payments.push_back({{},
                                      {},
                                      {},
                                      dayOfStamp(cell(columns_.validatedAt, row)),
                                      dayOfStamp(cell(columns_.clickDate, row)),
                                      paidOf(cell(columns_.paid, row))});
            block.paymentTexts.add({currency, cell(columns_.declineReason, row), cell(columns_.paymentId, row)});
        }
        // The order of these texts is what makeViews relies on for v[0] to v[4].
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
        if (i < payments.size()) {
            PaymentFields& p = payments[i];
            const auto t = paymentTexts.views(i);
            p.currency = t[0], p.declineReason = t[1], p.paymentId = t[2];
            // Points into this block's own vector: adding payments afterwards could leave it
            // dangling.
            r.payment = &p;
        }
    }
}

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A report's rows as the history stores them, parsed on helper threads in
// blocks and handed to the merge in the order of its sorted keys.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history/merge/BlockStream.h"
#include "history/merge/BlockTexts.h"
#include "history/merge/TransactionFields.h"
#include "history/merge/TransactionKeys.h"

namespace zelminor {

struct ParsedRow {
    std::int64_t hash;
    int row;
    std::uint32_t entry;  // index into TransactionKeys::entries
    std::uint8_t status;
    bool unreadableCommission, unreadableRevenue;  // a non-empty cell that did not read
    std::uint8_t rounded;                          // amounts rounded to cents
    std::optional<std::int64_t> commission, revenue;
    std::optional<std::int32_t> day;
    std::int64_t cellsHash;  // the entry's
    std::string_view key, word, program, subId, number;
    // What a report that names its currency has; nullptr for the others,
    // whose rows are in euros and say nothing of payment. Kept apart, so
    // that the rows of the many reports without it stay small.
    const struct PaymentFields* payment;
    std::string_view currency() const;  // "EUR" without payment fields
    std::optional<bool> paid() const;
};

struct PaymentFields {
    std::string_view currency, declineReason, paymentId;
    std::optional<std::int32_t> validatedDay, clickDay;
    std::optional<bool> paid;  // "ja", "nein"; none for anything else
};

inline std::string_view ParsedRow::currency() const { return payment ? payment->currency : "EUR"; }
inline std::optional<bool> ParsedRow::paid() const { return payment ? payment->paid : std::nullopt; }

struct ParsedBlock {
    std::vector<ParsedRow> rows;
    BlockTexts<5> texts;  // key, word, program, sub-id, number of each row
    // Where the table names its currency: each row's fields, and their texts
    // (currency, decline reason, payment id).
    std::vector<PaymentFields> payments;
    BlockTexts<3> paymentTexts;
    void makeViews();
};

class ParsedRowStream {
public:
    // The rows of `order` (indices into keys.entries), in that order.
    ParsedRowStream(const TransactionKeys& keys, const ResultTable& table, const NetworkInfo& network,
                    const TransactionColumns& columns, const RegionalSettings& regional,
                    std::span<const std::uint32_t> order);
    // The next row, or nullptr at the end; valid until the next call.
    const ParsedRow* next() { return blocks_.next(); }

private:
    void parse(std::size_t begin, std::size_t end, ParsedBlock& block) const;

    const TransactionKeys& keys_;
    const ResultTable& table_;
    const NetworkInfo& network_;
    TransactionColumns columns_;
    RegionalSettings regional_;
    std::span<const std::uint32_t> order_;
    BlockStream<ParsedBlock> blocks_;
};

}  // namespace zelminor

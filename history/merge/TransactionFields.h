// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the history reads out of a report's table: where its columns stand,
// its amounts as exact cents, its dates as days, its status as one of three
// words (the values and their rules are value/'s).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/Amount.h"
#include "report/Network.h"
#include "report/ResultTable.h"
#include "value/Cents.h"
#include "value/Day.h"
#include "value/Status.h"

namespace zelminor {

// The columns of the report in the table: by the names of its header line
// (row 0), case-insensitive, first match; the network's fixed columns
// always; for a role the header does not name, the network's public layout,
// unless that column is named as another role.
TransactionColumns findTransactionColumns(const ResultTable& table, const NetworkInfo& network);

// An amount as integer cents, read leniently: the regional decimal
// separator, "." as thousands separator ("," where "." is the decimal one),
// "€", "EUR" and spaces ignored, at most two decimals that are not zero,
// less than ten billion euros.
// nullopt for an empty cell or one that still does not read.
std::optional<std::int64_t> parseCents(std::string_view text, const RegionalSettings& regional);

// An amount as the history stores it: every text the report's totals read,
// read as they read it (exponents and all decimals), in cents rounded half
// away from zero (`rounded` where that dropped a fraction of a cent); every
// other text as parseCents reads it. nullopt where neither reads, or where
// it is ten billion euros or more (as for parseCents).
struct CentsReading {
    std::optional<std::int64_t> cents;
    bool rounded = false;
};
CentsReading readCents(std::string_view text, const RegionalSettings& regional);
// An amount cell that holds something and did not read (an empty one, or the
// " " of an emptied cell, is no amount at all).
inline bool unreadableAmount(const std::optional<std::int64_t>& cents, std::string_view cell) {
    return !cents && !cell.empty() && cell != " ";
}

struct MappedStatus {
    std::uint8_t code;
    std::string_view word;  // the report's own word where it is not the code's word; else empty
};
MappedStatus mapStatus(const StatusWords& words, std::string_view cell);

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fingerprint of a transaction's key, of the cells it is read from
// (status, amounts, date, programme, sub-id, number) and of how they are
// read (the reading's version, the decimal point). Stored with each
// transaction: a row of a later download with the stored row's key hash and
// fingerprint reads to the stored values, so the merge passes it by without
// reading its cells.
#include <cstdint>
#include <string>
#include <string_view>

#include "report/Amount.h"
#include "report/Network.h"
#include "report/ResultTable.h"

namespace zelminor {

// How this program reads a report into transactions: the import of its
// bytes into rows and the rules for their cells. Raise it whenever that
// reading changes: then no download counts as the same as an earlier one,
// and every stored row is read again at its account's next download.
inline constexpr int kReadingVersion = 2;

// The reading as downloads.reading keeps it: its version and the decimal point.
std::string readingOf(const RegionalSettings& regional);

class CellsHasher {
public:
    CellsHasher(const TransactionColumns& columns, const RegionalSettings& regional);
    std::int64_t operator()(const ResultTable& table, int row, std::string_view key) const;

private:
    int columns_[7];
    std::uint64_t seed_;
};

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What identifies a transaction within its account: its number, where the
// report has one that no other row of the report repeats; otherwise its
// line (a hash of its fields) and the how-manieth such line it is. The keys
// come sorted by a 64-bit hash of the key and then the key, the order the
// history stores them in.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/merge/CellsHash.h"
#include "report/ResultTable.h"

namespace zelminor {

struct KeyEntry {
    std::int64_t hash;    // keyHash of the key
    int row;              // the table row
    std::uint32_t synth;  // index into TransactionKeys::synthesized, or kNone
    std::int64_t cells;   // the CellsHasher's fingerprint of key and cells, where one was given
    static constexpr std::uint32_t kNone = 0xffffffffu;
};

struct TransactionKeys {
    std::vector<KeyEntry> entries;  // sorted by (hash, key)
    std::vector<std::string> synthesized;
    const ResultTable* table = nullptr;
    int numberColumn = -1;

    std::string_view key(const KeyEntry& e) const {
        if (e.synth != KeyEntry::kNone) return synthesized[e.synth];
        return table->cell(numberColumn, e.row);
    }
};

std::int64_t keyHash(std::string_view key);

// The keys of rows firstRow .. endRow-1; numberColumn -1 when the report has none.
TransactionKeys transactionKeys(const ResultTable& table, int firstRow, int endRow, int numberColumn,
                                const CellsHasher* cells = nullptr);

}  // namespace zelminor

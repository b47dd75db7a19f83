// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/merge/CellsHash.h"

#include <cstring>
#include <string>
#include <string_view>

#include "history/merge/HashMix.h"

namespace zelminor {

namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;

// Eight bytes at a time; the length keeps "ab" + "c" apart from "a" + "bc".
std::uint64_t addText(std::uint64_t h, std::string_view text) {
    // Also keeps apart texts that differ only in zero bytes at their end, which the padded last
    // chunk would make equal.
    h = (h ^ text.size()) * kMultiplier;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, text.data() + i, 8);
        h = ((h ^ chunk) * kMultiplier) ^ (h >> 29);
    }
    if (i < text.size()) {
        // The last one to seven bytes, filled up with zeros.
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, text.data() + i, text.size() - i);
        h = ((h ^ chunk) * kMultiplier) ^ (h >> 29);
    }
    return h;
}

}  // namespace

// With version 2 and a decimal comma this is "2 ,".
std::string readingOf(const RegionalSettings& regional) {
    return std::to_string(kReadingVersion) + " " + regional.decimalSeparator;
}

// The reading is hashed once here, as the start value for each row.
CellsHasher::CellsHasher(const TransactionColumns& c, const RegionalSettings& regional)
    : columns_{c.status, c.commission, c.revenue, c.date, c.program, c.subId, c.number},
      seed_(addText(kMultiplier, readingOf(regional))) {}

std::int64_t CellsHasher::operator()(const ResultTable& table, int row, std::string_view key) const {
    std::uint64_t h = addText(seed_, key);
    // A column the report lacks counts as an empty cell. The order of columns_ is part of the
    // fingerprint.
    for (const int column : columns_) h = addText(h, column >= 0 ? table.cell(column, row) : std::string_view{});
    // Signed, as SQLite's integers are.
    return static_cast<std::int64_t>(mix64(h));
}

}  // namespace zelminor

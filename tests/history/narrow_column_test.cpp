// SPDX-License-Identifier: GPL-3.0-or-later
// Values at and beyond what the narrow type holds read back exactly, also
// after columns are joined and reordered.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "history/analysis/NarrowColumn.h"

namespace zelminor {
namespace {

// Splits the values over two columns, joins them, reverses the result, and compares each element
// with a plain 64-bit vector after the join and again after the reordering. The tests run it per
// narrow type with values inside, at and beyond that type's range.
template <typename Narrow>
void expectExact(const std::vector<std::int64_t>& values) {
    NarrowColumn<Narrow> first, second;
    // Even indexes go to first and odd ones to second, so in both tests each column holds values
    // its narrow type can't represent before append() has to carry them over.
    for (std::size_t i = 0; i < values.size(); ++i) (i % 2 ? second : first).push_back(values[i]);
    std::vector<std::int64_t> joined;
    for (std::size_t i = 0; i < values.size(); i += 2) joined.push_back(values[i]);
    for (std::size_t i = 1; i < values.size(); i += 2) joined.push_back(values[i]);
    first.append(second);
    ASSERT_EQ(first.size(), values.size());
    // append() takes the rows out of its source: second must be empty afterwards.
    EXPECT_EQ(second.size(), 0u);
    for (std::size_t i = 0; i < joined.size(); ++i) EXPECT_EQ(first[i], joined[i]) << i;

    MappedColumn<std::uint32_t> reversed(joined.size());
    // Row i names the old row it is filled from, the last one first. With eight rows, row 0 takes
    // row 7 and row 7 takes row 0.
    for (std::size_t i = 0; i < joined.size(); ++i) reversed[i] = static_cast<std::uint32_t>(joined.size() - 1 - i);
    first.reorder(reversed);
    for (std::size_t i = 0; i < joined.size(); ++i) EXPECT_EQ(first[i], joined[joined.size() - 1 - i]) << i;
}

TEST(NarrowColumn, ValuesBeyondTheNarrowTypeReadBackExactly) {
    expectExact<std::uint16_t>({0, 1, 65534, 65535, 65536, 1 << 20, 7, -1});
    expectExact<std::int32_t>({0, -1, INT32_MAX, INT32_MIN, std::int64_t{INT32_MIN} + 1, std::int64_t{INT32_MAX} + 1,
                               -3'000'000'000, 123456});
}

}  // namespace
}  // namespace zelminor

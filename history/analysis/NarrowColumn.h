// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A column of integers stored in fewer bytes than their type allows: the
// rare value that does not fit (an amount beyond ±21 million euros, the
// 65 535th programme) is kept aside, so that a million values cost two or
// four bytes each.
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "history/analysis/MappedColumn.h"

namespace zelminor {

template <typename Narrow>
class NarrowColumn {
public:
    void reserve(std::size_t n) { values_.reserve(n); }
    std::size_t size() const { return values_.size(); }

    void push_back(std::int64_t v) {
        if (fits(v)) {
            values_.push_back(static_cast<Narrow>(v));
        } else {
            aside_.emplace(values_.size(), v);
            values_.push_back(kAside);
        }
    }
    std::int64_t operator[](std::size_t i) const {
        const Narrow v = values_[i];
        return v != kAside ? static_cast<std::int64_t>(v) : aside_.at(i);
    }

    // Appends the other column's values, leaving it empty.
    void append(NarrowColumn& other) {
        const std::size_t offset = values_.size();
        values_.insert(values_.end(), other.values_.begin(), other.values_.end());
        for (const auto& [i, v] : other.aside_) aside_.emplace(i + offset, v);
        other = {};
    }
    // Value i becomes the one at from[i].
    void reorder(const MappedColumn<std::uint32_t>& from) {
        MappedColumn<Narrow> sorted(from.size());
        for (std::size_t i = 0; i < from.size(); ++i) sorted[i] = values_[from[i]];
        values_ = std::move(sorted);
        if (aside_.empty()) return;
        std::unordered_map<std::size_t, std::int64_t> moved;
        for (std::size_t i = 0; i < from.size(); ++i)
            if (auto it = aside_.find(from[i]); it != aside_.end()) moved.emplace(i, it->second);
        aside_ = std::move(moved);
    }

private:
    // The marker of a value kept aside: the narrow type's most negative
    // value, or its largest for an unsigned one.
    static constexpr Narrow kAside = std::numeric_limits<Narrow>::is_signed ? std::numeric_limits<Narrow>::min()
                                                                            : std::numeric_limits<Narrow>::max();
    static bool fits(std::int64_t v) {
        return v >= static_cast<std::int64_t>(std::numeric_limits<Narrow>::min()) &&
               v <= static_cast<std::int64_t>(std::numeric_limits<Narrow>::max()) &&
               v != static_cast<std::int64_t>(kAside);
    }

    MappedColumn<Narrow> values_;
    std::unordered_map<std::size_t, std::int64_t> aside_;
};

}  // namespace zelminor

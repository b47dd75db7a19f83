// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few texts of each row of a block, copied back to back into one buffer
// of the block's own, so that the merge reads them from one place instead
// of from all over the table or a statement's row. Their views are made
// only once the block has its final place (a short string moves its bytes).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelminor {

template <std::size_t N>
class BlockTexts {
public:
    void clear() {
        text_.clear();
        spans_.clear();
    }
    void add(const std::array<std::string_view, N>& texts) {
        Spans s;
        for (std::size_t t = 0; t < N; ++t) {
            s.at[t] = static_cast<std::uint32_t>(text_.size());
            s.size[t] = static_cast<std::uint32_t>(texts[t].size());
            text_.append(texts[t]);
        }
        spans_.push_back(s);
    }
    // The texts of the row-th add(), valid while the block stays where it is.
    std::array<std::string_view, N> views(std::size_t row) const {
        const std::string_view all = text_;
        std::array<std::string_view, N> v;
        for (std::size_t t = 0; t < N; ++t) v[t] = all.substr(spans_[row].at[t], spans_[row].size[t]);
        return v;
    }

private:
    struct Spans {
        std::uint32_t at[N], size[N];
    };
    std::string text_;
    std::vector<Spans> spans_;
};

}  // namespace zelminor

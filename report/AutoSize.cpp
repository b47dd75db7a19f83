// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/AutoSize.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "report/OrderedWork.h"

namespace zelminor {

namespace {

// Fewer rows than two blocks are sized on the calling thread alone.
constexpr int kRowsPerBlock = 1 << 16;
// Texts a block leaves to the calling thread; beyond them it hands over the rest of its rows.
constexpr std::size_t kMaxDeferred = 4096;

struct Widest {
    std::vector<int> widths;  // per column, 0 where no cell was measured
    bool anyEmpty = false;
    std::vector<std::pair<int, int>> deferred;  // (column, row): only the calling thread can measure them
    int resumeRow = -1;                         // from here on, the rows are the calling thread's
};

// The widest cell per column of rows firstRow .. endRow-1, on a helper
// (anyThread) or on the calling thread.
void widestCells(const ResultTable& table, int firstRow, int endRow, const TextMeasurer& measurer, bool anyThread,
                 Widest& out) {
    const int columns = table.columnCount();
    out.widths.resize(static_cast<std::size_t>(columns), 0);
    // Per column the shortest text that could still measure more than its
    // widest; shorter ones need no measuring. Widths only grow, so does it.
    std::vector<std::size_t> canBeat(static_cast<std::size_t>(columns), 1);
    // Row by row reads each row's cells where they lie together; the widest
    // cell per column is the same in any order.
    for (int r = firstRow; r < endRow; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::string_view text = table.cell(c, r);
            if (text.empty()) {
                out.anyEmpty = true;
                continue;
            }
            const auto k = static_cast<std::size_t>(c);
            if (text.size() < canBeat[k]) continue;
            int w = 0;
            if (!anyThread) {
                w = measurer.textWidth(text);
            } else if (!measurer.widthOnAnyThread(text, w)) {
                if (out.deferred.size() == kMaxDeferred) {
                    out.resumeRow = r;
                    return;
                }
                out.deferred.emplace_back(c, r);
                continue;
            }
            if (w <= out.widths[k]) continue;
            out.widths[k] = w;
            std::size_t& len = canBeat[k];
            while (measurer.widthLimit(len) <= w) ++len;
        }
    }
}

}  // namespace

void AutoSizeColumns(ResultTable& table, int minWidth, const TextMeasurer& measurer) {
    const int columns = table.columnCount();
    const int rows = table.rowCount();
    Widest widest;
    const unsigned cores = availableCores();
    int probe = 0;
    if (!measurer.widthOnAnyThread({}, probe) || cores < 2 || rows < 2 * kRowsPerBlock) {
        widestCells(table, 0, rows, measurer, false, widest);
    } else {
        // Blocks of rows on helper threads; what they can't measure, and
        // the rows of a block that left too much of it, are measured here.
        // The widest of the blocks' widest is the widest of all.
        widest.widths.assign(static_cast<std::size_t>(columns), 0);
        struct Block {
            int firstRow = 0, endRow = 0;
        };
        OrderedWork<Block, std::pair<Block, Widest>> work(cores - 1, cores + 1, [&](Block& b) {
            std::pair<Block, Widest> out{b, {}};
            widestCells(table, b.firstRow, b.endRow, measurer, true, out.second);
            return out;
        });
        const auto merge = [&](const Widest& part) {
            widest.anyEmpty = widest.anyEmpty || part.anyEmpty;
            for (std::size_t c = 0; c < part.widths.size(); ++c)
                widest.widths[c] = std::max(widest.widths[c], part.widths[c]);
        };
        int next = 0;
        while (next < rows || !work.empty()) {
            while (next < rows && !work.full()) {
                work.submit({next, std::min(rows, next + kRowsPerBlock)});
                next = std::min(rows, next + kRowsPerBlock);
            }
            auto [block, part] = work.takeNext();
            merge(part);
            for (const auto& [c, r] : part.deferred) {
                int& w = widest.widths[static_cast<std::size_t>(c)];
                w = std::max(w, measurer.textWidth(table.cell(c, r)));
            }
            if (part.resumeRow >= 0) {
                Widest rest;
                widestCells(table, part.resumeRow, block.endRow, measurer, false, rest);
                merge(rest);
            }
        }
    }
    // An empty cell is measured once.
    const int emptyWidth = widest.anyEmpty ? measurer.textWidth({}) : 0;
    for (int c = 0; c < columns; ++c) {
        int w = widest.widths[static_cast<std::size_t>(c)];
        if (widest.anyEmpty) w = std::max(w, emptyWidth);
        if (w > minWidth) table.setColumnWidth(c, w + ResultTable::kGridLineWidth + 5);
    }
}

}  // namespace zelminor

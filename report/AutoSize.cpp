#include "report/AutoSize.h"

#include <algorithm>
#include <vector>

#include "report/OrderedWork.h"

namespace zelminor {

namespace {

// Fewer rows than this are sized on the calling thread alone.
constexpr int kRowsPerBlock = 1 << 16;

struct Widest {
    std::vector<int> widths;  // per column, 0 where no cell was measured
    bool anyEmpty = false;
};

// The widest cell per column of rows firstRow .. endRow-1.
Widest widestCells(const ResultTable& table, int firstRow, int endRow, int columns, const TextMeasurer& measurer) {
    Widest out;
    out.widths.assign(static_cast<std::size_t>(columns), 0);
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
            const int w = measurer.textWidth(text);
            if (w <= out.widths[k]) continue;
            out.widths[k] = w;
            std::size_t& len = canBeat[k];
            while (measurer.widthLimit(len) <= w) ++len;
        }
    }
    return out;
}

}  // namespace

void AutoSizeColumns(ResultTable& table, int minWidth, const TextMeasurer& measurer) {
    const int columns = table.columnCount();
    const int rows = table.rowCount();
    Widest widest;
    const unsigned cores = availableCores();
    if (!measurer.threadSafe() || cores < 2 || rows < 2 * kRowsPerBlock) {
        widest = widestCells(table, 0, rows, columns, measurer);
    } else {
        // Blocks of rows on helper threads; the widest of the blocks' widest
        // is the widest of all.
        widest.widths.assign(static_cast<std::size_t>(columns), 0);
        struct Block {
            int firstRow = 0, endRow = 0;
        };
        OrderedWork<Block, Widest> work(cores, cores + 1, [&](Block& b) {
            return widestCells(table, b.firstRow, b.endRow, columns, measurer);
        });
        int next = 0;
        while (next < rows || !work.empty()) {
            while (next < rows && !work.full()) {
                work.submit({next, std::min(rows, next + kRowsPerBlock)});
                next = std::min(rows, next + kRowsPerBlock);
            }
            const Widest part = work.takeNext();
            widest.anyEmpty = widest.anyEmpty || part.anyEmpty;
            for (std::size_t c = 0; c < part.widths.size(); ++c)
                widest.widths[c] = std::max(widest.widths[c], part.widths[c]);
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

#include "report/AutoSize.h"

#include <algorithm>
#include <vector>

namespace zelminor {

void AutoSizeColumns(ResultTable& table, int minWidth, const TextMeasurer& measurer) {
    const int columns = table.columnCount();
    const int rows = table.rowCount();
    // Row by row reads each row's cells where they lie together; the widest
    // cell per column is the same in any order. An empty cell is measured once.
    const int emptyWidth = measurer.textWidth({});
    std::vector<int> widest(static_cast<std::size_t>(columns), 0);
    // Per column the shortest text that could still measure more than its
    // widest; shorter ones need no measuring. Widths only grow, so does it.
    std::vector<std::size_t> canBeat(static_cast<std::size_t>(columns), 1);
    bool anyEmpty = false;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::string_view text = table.cell(c, r);
            if (text.empty()) {
                anyEmpty = true;
                continue;
            }
            const auto k = static_cast<std::size_t>(c);
            if (text.size() < canBeat[k]) continue;
            const int w = measurer.textWidth(text);
            if (w <= widest[k]) continue;
            widest[k] = w;
            std::size_t& len = canBeat[k];
            while (measurer.widthLimit(len) <= w) ++len;
        }
    }
    for (int c = 0; c < columns; ++c) {
        int w = widest[static_cast<std::size_t>(c)];
        if (anyEmpty) w = std::max(w, emptyWidth);
        if (w > minWidth) table.setColumnWidth(c, w + ResultTable::kGridLineWidth + 5);
    }
}

}  // namespace zelminor

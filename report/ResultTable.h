#pragma once
// The grid of text cells behind the window's result table. Storage is sparse
// and independent of the row and column counts: a cell may be written
// anywhere, shrinking a count discards nothing, and cells come into view
// when the counts grow to include them.
//
// Imported report lines are stored densely (one arena of text plus end
// offsets per row, no allocation per cell), so a report of a million lines
// stays small; cells written one by one go to a side store.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelminor {

class ResultTable {
public:
    static constexpr int kMaxIndex = 1048575;  // highest row or column index
    static constexpr int kDefaultColumnWidth = 64;
    static constexpr int kGridLineWidth = 1;

    ResultTable();  // 5 rows, 5 columns, all empty; first row fixed

    int rowCount() const { return rowCount_; }
    int columnCount() const { return columnCount_; }
    // Below 1 means 1. Setting the row count to 1 also drops the fixed header row.
    void setRowCount(int rows);
    void setColumnCount(int columns);
    int fixedRows() const { return fixedRows_; }

    // Empty text for a cell never written or emptied. The view stays valid
    // until the table is next changed.
    std::string_view cell(int column, int row) const;
    // Indices outside 0 .. kMaxIndex throw an Error.
    void setCell(int column, int row, std::string_view text);
    // Writes fields into cells (0, row) .. (n-1, row) in one go (import path).
    void setRowCells(int row, std::span<const std::string_view> fields);

    // Empties every stored cell of rows 0 .. rowCount-1, in every column.
    void clearRows();

    // Cells of rows 0 .. rowCount-1 of the column, each followed by CR LF.
    std::string columnText(int column) const;
    // Empties rows 0 .. rowCount-1 of the column, then puts each line of the
    // text into the first empty cell of the column within those rows (an
    // empty line as " "); lines with no empty cell left are dropped.
    void setColumnText(int column, std::string_view text);

    int columnWidth(int column) const;
    void setColumnWidth(int column, int width);

    // Incremented on every change, so views can tell when to refresh.
    std::uint64_t revision() const { return revision_; }

private:
    struct DenseRow {
        std::uint64_t textBegin = 0;   // offset into arena_
        std::uint32_t firstEnd = 0;    // index into ends_
        std::uint32_t count = 0;       // cells (0 .. count-1, row)
        bool hasSide = false;          // some cell of this row lives in side_
    };
    static std::uint64_t key(int column, int row) {
        return (static_cast<std::uint64_t>(row) << 20) | static_cast<std::uint64_t>(column);
    }
    static void checkIndex(int column, int row);
    DenseRow& rowRecord(int row);
    void dropDenseStorageIfUnused();

    int rowCount_ = 5;
    int columnCount_ = 5;
    int fixedRows_ = 1;
    std::uint64_t revision_ = 0;

    std::vector<DenseRow> rows_;          // indexed by row, grows as needed
    std::string arena_;                   // dense cell texts, back to back
    std::vector<std::uint32_t> ends_;     // cell end offsets relative to textBegin
    std::size_t denseRowsInUse_ = 0;
    // Cells written one by one; they override a dense cell of the same place.
    std::unordered_map<std::uint64_t, std::string> side_;
    std::vector<int> widths_;             // columns beyond the vector are 64 wide
};

}  // namespace zelminor

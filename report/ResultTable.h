// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The grid of text cells behind the window's result table. Storage is sparse
// and independent of the row and column counts: a cell may be written
// anywhere, shrinking a count discards nothing, and cells come into view
// when the counts grow to include them.
//
// Imported report lines are stored densely (one stretch of an arena per
// row: end offsets of 8, 16 or 32 bits, then the texts; no allocation per
// cell), so a report of a million lines stays small; cells written one by
// one go to a side store.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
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
    std::string_view cell(int column, int row) const {
        // The common case, an imported cell, without a call.
        if (static_cast<unsigned>(row) < rows_.size()) {
            const DenseRow& rec = rows_[static_cast<unsigned>(row)];
            if (!(rec.flags & kHasSide) && static_cast<unsigned>(column) < rec.count) return denseCell(rec, column);
        }
        return cellSlow(column, row);
    }
    // Hints for a walk over the rows in another order than theirs (the
    // history's, by key): the row's record, then, once that has come, its
    // cells, each asked for some rows ahead of their reading.
    void prefetchRowRecord(int row) const {
        if (static_cast<unsigned>(row) < rows_.size()) __builtin_prefetch(&rows_[static_cast<unsigned>(row)]);
    }
    void prefetchRowCells(int row) const {
        if (static_cast<unsigned>(row) >= rows_.size()) return;
        const char* data = rows_[static_cast<unsigned>(row)].data;
        if (data)
            for (int line = 0; line < 3; ++line) __builtin_prefetch(data + 64 * line);
    }
    // Indices outside 0 .. kMaxIndex throw an Error.
    void setCell(int column, int row, std::string_view text);
    // Writes fields into cells (0, row) .. (n-1, row) in one go (import path).
    void setRowCells(int row, std::span<const std::string_view> fields);

    // Rows prepared away from the table, on any thread, and then adopted by
    // it without a copy: the parallel import's unit of work.
    class RowBatch {
    public:
        // Room for `bytes` of rows (a row of n cells takes at most 4 n bytes
        // plus its texts); more is added when a row needs it.
        void reserve(std::size_t bytes);
        // The next row: what setRowCells(row, fields) would store. Throws an
        // Error when the row's text is too long for the table.
        void addRow(std::span<const std::string_view> fields);
        std::size_t rows() const { return rows_.size(); }
        // Gives the unused room back; the batch stays valid.
        void shrink();

    private:
        friend class ResultTable;
        void grow(std::size_t capacity);
        struct Pending {
            std::size_t offset;
            std::uint32_t count;
            std::uint32_t flags;
        };
        struct Free {
            void operator()(char* p) const { std::free(p); }
        };
        std::unique_ptr<char, Free> chunk_;
        std::size_t capacity_ = 0;
        std::size_t used_ = 0;
        std::vector<Pending> rows_;
    };
    // Room for rows 0 .. rows-1 without growing step by step (the old and
    // the new index of a million rows side by side would be the import's peak).
    void reserveRows(std::size_t rows) { rows_.reserve(std::min<std::size_t>(rows, kMaxIndex + 1)); }
    // Stores the first `count` rows of the batch as rows firstRow,
    // firstRow+1, ..., each as setRowCells would.
    void adoptRows(int firstRow, RowBatch&& batch, std::size_t count);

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

    // Removes every occurrence of ch from the cells of rows 0 .. rowCount-1 of
    // the column, an emptied or empty cell becoming " ": the result of
    // setColumnText(column, columnText(column) without ch), without building
    // the text when no cell of those rows holds a line break.
    void removeCharFromColumn(int column, char ch);

    // Incremented on every change, so views can tell when to refresh.
    std::uint64_t revision() const { return revision_; }

private:
    // A row of dense cells: `count` end offsets (8, 16 or 32 bits, as the
    // flags say) followed by the cells' texts back to back, in one stretch
    // of the arena.
    struct DenseRow {
        const char* data = nullptr;
        std::uint32_t count = 0;  // cells (0 .. count-1, row)
        std::uint32_t flags = 0;  // kHasSide | kWideEnds | kByteEnds
    };
    static constexpr std::uint32_t kHasSide = 1;   // some cell of this row may live in side_
    static constexpr std::uint32_t kWideEnds = 2;  // 32-bit end offsets
    static constexpr std::uint32_t kByteEnds = 4;  // 8-bit end offsets (a short row: most report lines)
    static constexpr std::uint32_t kEndsMask = kWideEnds | kByteEnds;
    static unsigned endSize(std::uint32_t flags) { return (flags & kWideEnds) ? 4 : (flags & kByteEnds) ? 1 : 2; }
    static std::uint32_t endsFor(std::size_t textBytes) {
        return textBytes > 0xFFFF ? kWideEnds : textBytes > 0xFF ? 0 : kByteEnds;
    }
    static std::uint64_t key(int column, int row) {
        return (static_cast<std::uint64_t>(row) << 20) | static_cast<std::uint64_t>(column);
    }
    static int keyRow(std::uint64_t k) { return static_cast<int>(k >> 20); }
    static int keyColumn(std::uint64_t k) { return static_cast<int>(k & 0xFFFFF); }
    static void checkIndex(int column, int row);
    static std::string_view denseCell(const DenseRow& rec, int column) {
        const auto c = static_cast<std::uint32_t>(column);
        const unsigned size = endSize(rec.flags);
        const char* text = rec.data + size * std::size_t{rec.count};
        const std::uint32_t begin = c == 0 ? 0 : loadEnd(rec.data, size, c - 1);
        return {text + begin, loadEnd(rec.data, size, c) - begin};
    }
    static std::uint32_t loadEnd(const char* data, unsigned size, std::uint32_t index) {
        if (size == 1) return static_cast<unsigned char>(data[index]);
        if (size == 2) {
            std::uint16_t v;
            std::memcpy(&v, data + 2 * std::size_t{index}, 2);
            return v;
        }
        std::uint32_t v;
        std::memcpy(&v, data + 4 * std::size_t{index}, 4);
        return v;
    }
    std::string_view cellSlow(int column, int row) const;
    char* allocate(std::size_t bytes);
    void writeDenseRow(DenseRow& rec, std::span<const std::string_view> fields);
    void prepareDenseRow(DenseRow& rec, int row, std::uint32_t newCount);
    void growRowsTo(int row);
    void dropDenseStorageIfUnused();
    void setColumnTextByLines(int column, std::string_view text);

    int rowCount_ = 5;
    int columnCount_ = 5;
    int fixedRows_ = 1;
    std::uint64_t revision_ = 0;

    // Indexed by row; covers every row that has dense cells or side cells.
    std::vector<DenseRow> rows_;
    // The arena: blocks that never move, so rows need no offsets into a
    // growing buffer and an import never copies what it already stored.
    std::vector<std::unique_ptr<char, RowBatch::Free>> blocks_;
    char* blockFree_ = nullptr;
    std::size_t blockLeft_ = 0;
    std::size_t blockSize_ = 0;  // of the next block
    std::size_t denseRowsInUse_ = 0;
    // Cells written one by one; they override a dense cell of the same place
    // (an empty text here hides a dense one).
    std::unordered_map<std::uint64_t, std::string> side_;
    std::vector<int> widths_;  // columns beyond the vector are 64 wide
};

}  // namespace zelminor

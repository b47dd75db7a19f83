// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/ResultTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "text/Error.h"

namespace zelminor {

namespace {

// Blocks double from the first to the largest size: a big report needs few,
// and a table of a few cells does not take (and, new, touch) megabytes.
constexpr std::size_t kFirstBlockSize = std::size_t{64} << 10;
constexpr std::size_t kBlockSize = std::size_t{4} << 20;

Error indexError(long long index) {
    return Error("Zeilen- oder Spaltenindex außerhalb des zulässigen Bereichs (" + std::to_string(index) + ")");
}

}  // namespace

ResultTable::ResultTable() = default;

// The limit also protects key(), which gives the column the low 20 bits: 1048575 is the largest
// number that fits, and a bigger column would run into the row's bits.
void ResultTable::checkIndex(int column, int row) {
    if (column < 0 || column > kMaxIndex) throw indexError(column);
    if (row < 0 || row > kMaxIndex) throw indexError(row);
}

void ResultTable::setRowCount(int rows) {
    rows = std::max(rows, 1);
    if (rows > kMaxIndex + 1) throw indexError(rows - 1);
    if (rows == rowCount_) return;
    rowCount_ = rows;
    if (rows == 1) fixedRows_ = 0;  // the report's header line becomes an ordinary row, for good
    ++revision_;
}

void ResultTable::setColumnCount(int columns) {
    columns = std::max(columns, 1);
    if (columns > kMaxIndex + 1) throw indexError(columns - 1);
    if (columns == columnCount_) return;
    columnCount_ = columns;
    ++revision_;
}

// Handles what the inline cell() passes on: rows marked kHasSide, where a side text wins over the
// dense one, and places with nothing stored. The flag spares plain rows the hash lookup.
std::string_view ResultTable::cellSlow(int column, int row) const {
    if (column < 0 || row < 0) return {};
    if (static_cast<std::size_t>(row) < rows_.size()) {
        const DenseRow& rec = rows_[static_cast<std::size_t>(row)];
        if (rec.flags & kHasSide) {
            const auto it = side_.find(key(column, row));
            if (it != side_.end()) return it->second;
        }
        if (static_cast<std::uint32_t>(column) < rec.count) return denseCell(rec, column);
    }
    // Every row holding a side cell is covered by rows_, so nothing else is stored.
    return {};
}

void ResultTable::growRowsTo(int row) {
    if (static_cast<std::size_t>(row) >= rows_.size()) rows_.resize(static_cast<std::size_t>(row) + 1);
}

void ResultTable::setCell(int column, int row, std::string_view text) {
    checkIndex(column, row);
    ++revision_;
    const auto k = key(column, row);
    const bool inRows = static_cast<std::size_t>(row) < rows_.size();
    const bool dense = inRows && static_cast<std::uint32_t>(column) < rows_[static_cast<std::size_t>(row)].count;
    // An empty text needs storing only over a dense cell, where it hides the text beneath.
    // Elsewhere erasing the side entry is enough; kHasSide stays set, as it says only that side
    // cells may exist.
    if (text.empty() && !dense) {
        if (inRows && (rows_[static_cast<std::size_t>(row)].flags & kHasSide)) side_.erase(k);
        return;
    }
    growRowsTo(row);
    rows_[static_cast<std::size_t>(row)].flags |= kHasSide;
    side_.insert_or_assign(k, std::string(text));
}

// Cuts stretches off the front of the current block. A new block abandons the rest of the last
// one, and a single stretch is never given back, only the whole arena (dropDenseStorageIfUnused).
// Stretches are unaligned, hence the memcpy for wider offsets.
char* ResultTable::allocate(std::size_t bytes) {
    if (bytes > blockLeft_) {
        blockSize_ = std::clamp(2 * blockSize_, kFirstBlockSize, kBlockSize);
        const std::size_t size = std::max(bytes, blockSize_);
        char* block = static_cast<char*>(std::malloc(size));
        if (!block) throw std::bad_alloc();
        blocks_.emplace_back(block);
        blockFree_ = block;
        blockLeft_ = size;
    }
    char* p = blockFree_;
    blockFree_ += bytes;
    blockLeft_ -= bytes;
    return p;
}

namespace {

std::size_t textBytes(std::span<const std::string_view> fields) {
    std::size_t total = 0;
    for (auto f : fields) total += f.size();
    return total;
}

// Writes the end offsets (endSize bytes each) and texts of fields to dest.
void storeRow(char* dest, std::span<const std::string_view> fields, unsigned endSize) {
    // For "ab", "" and "c" with one-byte ends this writes 2, 2, 3 and then abc, six bytes. An end
    // is the running total, so a cell's length is its end minus the one before.
    char* text = dest + endSize * fields.size();
    std::uint32_t end = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        end += static_cast<std::uint32_t>(fields[i].size());
        if (endSize == 1) {
            dest[i] = static_cast<char>(end);
        } else if (endSize == 2) {
            const auto e16 = static_cast<std::uint16_t>(end);
            std::memcpy(dest + 2 * i, &e16, 2);
        } else {
            std::memcpy(dest + 4 * i, &end, 4);
        }
        if (!fields[i].empty()) std::memcpy(text, fields[i].data(), fields[i].size());
        text += fields[i].size();
    }
}

Error rowTooLong() { return Error("Die Zeile ist zu lang für die Tabelle."); }

}  // namespace

// Points rec at a new stretch; an old one stays behind unused in the arena. Needs at least one
// field, since a count of 0 marks a row without dense cells and would upset denseRowsInUse_.
void ResultTable::writeDenseRow(DenseRow& rec, std::span<const std::string_view> fields) {
    const std::size_t total = textBytes(fields);
    if (total > 0xFFFFFFFFu) throw rowTooLong();
    // The last end equals the total, so the total alone picks a width that fits every end: 255
    // bytes take 8 bits, 256 take 16, 65536 take 32.
    const std::uint32_t ends = endsFor(total);
    char* dest = allocate(endSize(ends) * fields.size() + total);
    storeRow(dest, fields, endSize(ends));
    if (rec.count == 0) ++denseRowsInUse_;
    rec.data = dest;
    rec.count = static_cast<std::uint32_t>(fields.size());
    rec.flags = (rec.flags & kHasSide) | ends;
}

// Before a row's dense cells are replaced by newCount ones: side cells of
// those columns go, dense cells past them keep their texts in the side store.
void ResultTable::prepareDenseRow(DenseRow& rec, int row, std::uint32_t newCount) {
    // Going from five cells to three drops side cells 0 to 2 and moves the texts of dense cells 3
    // and 4 to the side store. This must run while rec still describes the old stretch.
    if (rec.flags & kHasSide) {
        for (std::uint32_t c = 0; c < newCount; ++c) side_.erase(key(static_cast<int>(c), row));
    }
    for (std::uint32_t c = newCount; c < rec.count; ++c) {
        const std::string_view old = denseCell(rec, static_cast<int>(c));
        const auto k = key(static_cast<int>(c), row);
        // An existing side entry is what the cell shows, even when empty, so the hidden dense text
        // must not replace it.
        if (!old.empty() && !side_.contains(k)) side_.emplace(k, std::string(old));
        rec.flags |= kHasSide;
    }
}

void ResultTable::setRowCells(int row, std::span<const std::string_view> fields) {
    if (fields.empty()) return;
    checkIndex(static_cast<int>(std::min<std::size_t>(fields.size() - 1, kMaxIndex + 1)), row);
    ++revision_;
    growRowsTo(row);
    DenseRow& rec = rows_[static_cast<std::size_t>(row)];
    // This can erase side cells of the row before the new texts are copied, so fields must not
    // view them.
    prepareDenseRow(rec, row, static_cast<std::uint32_t>(fields.size()));
    writeDenseRow(rec, fields);
}

void ResultTable::RowBatch::reserve(std::size_t bytes) {
    if (bytes > capacity_) grow(bytes);
}

void ResultTable::RowBatch::grow(std::size_t capacity) {
    // Rows hold offsets, so the chunk may move.
    char* chunk = static_cast<char*>(std::realloc(chunk_.get(), std::max<std::size_t>(capacity, 1)));
    // When realloc fails, the old chunk is untouched and chunk_ still owns it. After success the
    // old pointer must be released, not freed, as realloc has already dealt with it.
    if (!chunk) throw std::bad_alloc();
    (void)chunk_.release();
    chunk_.reset(chunk);
    capacity_ = capacity;
}

void ResultTable::RowBatch::addRow(std::span<const std::string_view> fields) {
    const std::size_t total = textBytes(fields);
    if (total > 0xFFFFFFFFu) throw rowTooLong();
    const std::uint32_t ends = endsFor(total);
    const std::size_t bytes = fields.empty() ? 0 : endSize(ends) * fields.size() + total;
    // At least doubles, so many small rows cost few moves: with 90 of 100 bytes used, a 30-byte
    // row grows the chunk to 200.
    if (bytes > capacity_ - used_) grow(std::max(2 * capacity_, used_ + bytes));
    if (bytes > 0) storeRow(chunk_.get() + used_, fields, endSize(ends));
    // A row without fields is recorded too, so that the batch's row i still lands on table row
    // firstRow + i.
    rows_.push_back({used_, static_cast<std::uint32_t>(fields.size()), ends});
    used_ += bytes;
}

void ResultTable::RowBatch::shrink() {
    if (!chunk_ || used_ == capacity_) return;
    // Rows hold offsets, so the chunk may move.
    if (char* smaller = static_cast<char*>(std::realloc(chunk_.get(), std::max<std::size_t>(used_, 1)))) {
        (void)chunk_.release();
        chunk_.reset(smaller);
        capacity_ = used_;
    }
}

void ResultTable::adoptRows(int firstRow, RowBatch&& batch, std::size_t count) {
    count = std::min(count, batch.rows_.size());
    if (count == 0) return;
    checkIndex(0, firstRow);
    checkIndex(0, static_cast<int>(std::min<std::size_t>(firstRow + count - 1, kMaxIndex + 1)));
    ++revision_;
    // Taken before the chunk changes owner, which doesn't relocate it; base plus a row's offset is
    // then the row's final address.
    const char* base = batch.chunk_.get();
    // The table owns the texts before any row points into them, also when a row is refused.
    if (batch.chunk_) blocks_.push_back(std::move(batch.chunk_));
    // rows_ covers every row with side cells, so rows past its end have nothing to prepare or
    // keep.
    if (static_cast<std::size_t>(firstRow) == rows_.size()) {
        // Rows past the stored ones (the import's case): appended in one pass.
        for (std::size_t i = 0; i < count; ++i) {
            const RowBatch::Pending& p = batch.rows_[i];
            // For a count of 0, count - 1 wraps to the largest value, hence the second test.
            // checkIndex with kMaxIndex + 1 throws in any case; the rows before the refused one
            // stay stored.
            if (p.count - 1 > kMaxIndex && p.count != 0) checkIndex(kMaxIndex + 1, 0);
            if (p.count != 0) ++denseRowsInUse_;
            rows_.push_back({p.count == 0 ? nullptr : base + p.offset, p.count, p.count == 0 ? 0 : p.flags});
        }
        batch.rows_.clear();
        return;
    }
    growRowsTo(static_cast<int>(firstRow + count - 1));
    for (std::size_t i = 0; i < count; ++i) {
        const RowBatch::Pending& p = batch.rows_[i];
        if (p.count == 0) continue;
        if (p.count - 1 > kMaxIndex) checkIndex(kMaxIndex + 1, 0);
        const int row = firstRow + static_cast<int>(i);
        DenseRow& rec = rows_[static_cast<std::size_t>(row)];
        if (rec.count != 0 || (rec.flags & kHasSide)) prepareDenseRow(rec, row, p.count);
        if (rec.count == 0) ++denseRowsInUse_;
        rec.data = base + p.offset;
        rec.count = p.count;
        rec.flags = (rec.flags & kHasSide) | p.flags;
    }
    batch.rows_.clear();
}

void ResultTable::clearRows() {
    ++revision_;
    // Rows past rowCount_ are left alone and reappear with their cells when the count grows.
    const std::size_t rows = std::min(rows_.size(), static_cast<std::size_t>(rowCount_));
    bool anySide = false;
    for (std::size_t r = 0; r < rows; ++r) {
        DenseRow& rec = rows_[r];
        if (rec.count != 0) --denseRowsInUse_;
        anySide = anySide || (rec.flags & kHasSide);
        rec = DenseRow{};
    }
    if (anySide) std::erase_if(side_, [this](const auto& entry) { return keyRow(entry.first) < rowCount_; });
    dropDenseStorageIfUnused();
}

void ResultTable::dropDenseStorageIfUnused() {
    // One dense row left anywhere, even beyond rowCount_, keeps the whole arena, because nothing
    // records which block serves which row.
    if (denseRowsInUse_ != 0) return;
    // Give a big report's memory back rather than keep it for the next one.
    blocks_.clear();
    blocks_.shrink_to_fit();
    blockFree_ = nullptr;
    blockLeft_ = 0;
    blockSize_ = 0;
    // The swap frees the vector's memory, which clear() would keep. With side cells left, rows_
    // must stay for their flags, and data is nulled because prefetchRowCells tests nothing else
    // before using it.
    if (side_.empty()) {
        std::vector<DenseRow>().swap(rows_);
    } else {
        for (auto& rec : rows_) rec.data = nullptr;
    }
}

std::string ResultTable::columnText(int column) const {
    std::string text;
    for (int r = 0; r < rowCount_; ++r) {
        text += cell(column, r);
        text += "\r\n";
    }
    return text;
}

void ResultTable::setColumnText(int column, std::string_view text) {
    checkIndex(column, 0);
    // Side cells of the column are emptied before text is read, so text must not view one of them.
    for (int r = 0; r < rowCount_; ++r) setCell(column, r, {});
    setColumnTextByLines(column, text);
}

// Puts the lines of text into the (emptied) rows of the column in order.
// CR LF, CR and LF end a line; a line end at the very end adds no line.
void ResultTable::setColumnTextByLines(int column, std::string_view text) {
    int row = 0;
    std::size_t pos = 0;
    while (pos < text.size() && row < rowCount_) {
        const std::size_t end = text.find_first_of("\r\n", pos);
        const std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
        setCell(column, row++, line.empty() ? std::string_view(" ") : line);
        if (end == std::string_view::npos) break;
        // An LF directly after a CR belongs to the same line end, while LF CR counts as two: "a",
        // LF, CR, "b" fills three rows with a, a space and b.
        pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
}

void ResultTable::removeCharFromColumn(int column, char ch) {
    checkIndex(column, 0);
    bool lineBreaks = ch == '\r' || ch == '\n';
    for (int r = 0; r < rowCount_ && !lineBreaks; ++r)
        lineBreaks = cell(column, r).find_first_of("\r\n") != std::string_view::npos;
    // With three rows holding "a LF b", "c" and "d", the rebuilt column is a, b, c, and d is
    // dropped.
    if (lineBreaks) {
        // A cell with a line break turns into several lines; only the text round trip says where they go.
        std::string text = columnText(column);
        std::erase(text, ch);
        setColumnText(column, text);
        return;
    }
    // Without line breaks the round trip gives line r to row r, every row gets a line,
    // and an empty one is stored as " ".
    std::string stripped;
    std::string rowCopy;
    std::vector<std::string_view> fields;
    for (int r = 0; r < rowCount_; ++r) {
        const std::string_view old = cell(column, r);
        stripped.assign(old);
        std::erase(stripped, ch);
        if (stripped.empty()) stripped = " ";
        // An unchanged cell is left alone, a lone space with ch a space included, so that
        // revision_ moves only for real changes.
        if (stripped == old) continue;
        ++revision_;
        const bool inRows = static_cast<std::size_t>(r) < rows_.size();
        DenseRow* rec = inRows ? &rows_[static_cast<std::size_t>(r)] : nullptr;
        const bool dense = rec && static_cast<std::uint32_t>(column) < rec->count &&
                           !((rec->flags & kHasSide) && side_.contains(key(column, r)));
        if (!dense) {
            setCell(column, r, stripped);
            continue;
        }
        // Rewrite the row's stretch of the arena, in place when the new texts fit.
        rowCopy.clear();
        fields.clear();
        std::vector<std::size_t> sizes;
        // The texts are copied out first, because storeRow may write over the very stretch they
        // lie in. The views are made only after this loop, since rowCopy may move while it grows.
        for (std::uint32_t c = 0; c < rec->count; ++c) {
            const std::string_view t = c == static_cast<std::uint32_t>(column) ? std::string_view(stripped)
                                                                               : denseCell(*rec, static_cast<int>(c));
            rowCopy += t;
            sizes.push_back(t.size());
        }
        std::size_t offset = 0;
        for (std::size_t s : sizes) {
            fields.emplace_back(rowCopy.data() + offset, s);
            offset += s;
        }
        const unsigned oldSize = endSize(rec->flags);
        // The last end offset is the length of all texts. Cells "1?" and "x" take 2 + 3 = 5 bytes
        // and, without the "?", 4, which fits in place; an empty cell turned into a space needs a
        // byte more and so a new stretch.
        const std::size_t oldBytes = oldSize * std::size_t{rec->count} + loadEnd(rec->data, oldSize, rec->count - 1);
        const std::uint32_t newEnds = endsFor(rowCopy.size());
        const std::size_t newBytes = endSize(newEnds) * std::size_t{rec->count} + rowCopy.size();
        if (newBytes <= oldBytes) {
            storeRow(const_cast<char*>(rec->data), fields, endSize(newEnds));
            rec->flags = (rec->flags & kHasSide) | newEnds;
        } else {
            --denseRowsInUse_;  // writeDenseRow counts the row again
            rec->count = 0;
            writeDenseRow(*rec, fields);
        }
    }
}

int ResultTable::columnWidth(int column) const {
    if (column >= 0 && static_cast<std::size_t>(column) < widths_.size())
        return widths_[static_cast<std::size_t>(column)];
    return kDefaultColumnWidth;
}

void ResultTable::setColumnWidth(int column, int width) {
    checkIndex(column, 0);
    width = std::max(width, 0);
    if (width == columnWidth(column)) return;
    // Columns in between get the default: setting column 7 on an empty vector makes eight entries,
    // the first seven 64.
    if (static_cast<std::size_t>(column) >= widths_.size())
        widths_.resize(static_cast<std::size_t>(column) + 1, kDefaultColumnWidth);
    widths_[static_cast<std::size_t>(column)] = width;
    ++revision_;
}

}  // namespace zelminor

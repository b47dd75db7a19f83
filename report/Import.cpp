// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/Import.h"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "report/AutoSize.h"
#include "report/Fields.h"
#include "report/OrderedWork.h"
#include "text/Error.h"
#include "text/LineBlocks.h"
#include "text/TextFile.h"

namespace zelminor {

namespace {

// The observer hears of the import at least this often.
constexpr long long kProgressRows = 1 << 15;
// Small enough that a block's rows (about its size, see parseBlock) come
// from the helper's own heap, below malloc's threshold for a mapping of
// their own: making, touching and shrinking a mapping each takes the one
// lock of the process's address space, for which the helpers would queue.
std::size_t kBlockBytes = std::size_t{1} << 16;  // smaller only in the fuzz targets

struct ImportJob {
    std::size_t index = 0;  // the reader's block
    ByteBlock bytes;        // a buffer to reuse
    bool store = true;      // false once an earlier line was short: only count
};

struct ParsedBlock {
    ByteBlock bytes;              // the input, back for reuse
    ResultTable::RowBatch batch;  // the rows to store, in order
    long long lines = 0;          // every line of the block
    long long missingField = -1;  // the batch's last row is short: its first missing field
    std::exception_ptr error;     // storing the line after the batch's rows failed
    std::size_t index = 0;        // the reader's block
    bool textEnds = false;        // no later block holds lines of the text
};

ParsedBlock parseBlock(const LineBlockReader& reader, ImportJob& job, std::size_t wanted) {
    ParsedBlock out;
    out.bytes = std::move(job.bytes);
    out.index = job.index;
    out.textEnds = reader.readBlock(job.index, out.bytes);
    const bool ansi = reader.ansi();
    const std::string_view text = out.bytes.view();
    if (!job.store) {
        detail::forEachRawLine(text, [&](std::string_view, bool) { ++out.lines; });
        return out;
    }
    // A row takes about its line's bytes: the end offsets (mostly a byte
    // each) instead of quotes and separators, some more for umlauts in
    // UTF-8. A batch that needs more grows.
    out.batch.reserve(text.size() + text.size() / 4 + 64);
    std::vector<std::string_view> fields;
    std::string scratch, converted;
    bool storing = true;
    forEachLine(text, ansi, converted, [&](std::string_view line) {
        ++out.lines;
        if (!storing) return;
        splitFields(line, fields, scratch);
        try {
            if (fields.size() >= wanted) {
                out.batch.addRow(std::span(fields.data(), wanted));
            } else {
                // The copy stops at the first missing field; the ones before it are in.
                out.batch.addRow(fields);
                out.missingField = static_cast<long long>(fields.size());
                storing = false;
            }
        } catch (...) {
            out.error = std::current_exception();
            storing = false;
        }
    });
    out.batch.shrink();
    return out;
}

// A file whose byte-order mark says UTF-16: line by line on this thread.
void importLinesOneByOne(ResultTable& table, const std::filesystem::path& file, ImportShape shape,
                         const ProgressObserver& progress, long long& lines, long long& missingField) {
    std::vector<std::string_view> fields;
    std::string scratch;
    const auto wanted = static_cast<std::size_t>(shape.fields);
    readTextLines(file, [&](std::string_view line) {
        const long long row = lines++;
        if (lines % kProgressRows == 0)
            reportProgress(progress, {Phase::Importing, static_cast<std::uint64_t>(lines), 0});
        if (missingField >= 0) return;
        if (row > ResultTable::kMaxIndex)
            table.setCell(0, static_cast<int>(std::min<long long>(row, ResultTable::kMaxIndex + 1)), {});
        splitFields(line, fields, scratch);
        if (fields.size() >= wanted) {
            table.setRowCells(static_cast<int>(row), std::span(fields.data(), wanted));
        } else {
            table.setRowCells(static_cast<int>(row), fields);
            missingField = static_cast<long long>(fields.size());
        }
    });
}

}  // namespace

void importReportFile(ResultTable& table, const std::filesystem::path& file, ImportShape shape,
                      const ProgressObserver& progress) {
    long long lines = 0;
    long long missingField = -1;  // first missing field of the first short line
    const auto wanted = static_cast<std::size_t>(shape.fields);

    const auto showRowsRead = [&] {
        table.setRowCount(static_cast<int>(std::min<long long>(lines, ResultTable::kMaxIndex + 1)));
        table.setColumnCount(shape.columns);
    };

    // Blocks of lines are split on helper threads and stored in order here;
    // after a short line the rest is only counted, since the row count is
    // the number of lines even when the import fails.
    const auto commit = [&](ParsedBlock& block) {
        if (missingField >= 0) {
            lines += block.lines;
            return;
        }
        const auto stored = static_cast<long long>(block.batch.rows());
        // Lines that got as far as being stored, the failing one included.
        const long long reached = block.missingField >= 0 ? stored : block.error ? stored + 1 : block.lines;
        const long long room = ResultTable::kMaxIndex + 1 - lines;
        if (room < reached) {
            table.adoptRows(static_cast<int>(lines), std::move(block.batch), static_cast<std::size_t>(room));
            lines += room + 1;
            table.setCell(0, ResultTable::kMaxIndex + 1, {});  // refused like any other index
        }
        if (stored > 0)
            table.adoptRows(static_cast<int>(lines), std::move(block.batch), static_cast<std::size_t>(stored));
        if (block.error) {
            lines += stored + 1;
            std::rethrow_exception(block.error);
        }
        lines += block.lines;
        missingField = block.missingField;
    };

    try {
        LineBlockReader reader(file, kBlockBytes);
        if (reader.utf16()) {
            importLinesOneByOne(table, file, shape, progress, lines, missingField);
        } else {
            // Each helper reads its blocks itself, so that reading the file
            // is spread over them too; this thread only stores the rows.
            const std::size_t blocks = reader.blockCount();
            const unsigned cores = availableCores();
            // A small report needs no helpers; this thread is one of the cores.
            const unsigned helpers = blocks < 2 || cores < 2 ? 0 : cores - 1;
            OrderedWork<ImportJob, ParsedBlock> work(helpers, std::size_t{helpers} + 3,
                                                     [&](ImportJob& job) { return parseBlock(reader, job, wanted); });
            std::vector<ByteBlock> spare;
            long long nextProgress = kProgressRows;
            std::size_t next = 0;
            bool ended = false;
            for (;;) {
                while (!ended && next < blocks && !work.full()) {
                    ImportJob job{next++, {}, missingField < 0};
                    if (!spare.empty()) {
                        job.bytes = std::move(spare.back());
                        spare.pop_back();
                    }
                    work.submit(std::move(job));
                }
                if (work.empty()) break;
                ParsedBlock block = work.takeNext();
                spare.push_back(std::move(block.bytes));
                if (ended) continue;  // read past the text's end (a NUL)
                if (block.index == 0 && !block.textEnds && block.lines > 0) {
                    // The first block's lines tell about how many the file has;
                    // a generous guess costs address space only.
                    table.reserveRows(static_cast<std::size_t>(static_cast<double>(blocks) *
                                                               static_cast<double>(block.lines) * 1.25));
                }
                ended = block.textEnds;
                commit(block);
                for (; lines >= nextProgress; nextProgress += kProgressRows)
                    reportProgress(progress, {Phase::Importing, static_cast<std::uint64_t>(lines), 0});
            }
        }
    } catch (...) {
        // Too many lines, a cancel, or the file failed part-way: the rows
        // stored so far must lie within the counts, or the next report's
        // clearRows would leave them behind.
        if (lines > 0) showRowsRead();
        throw;
    }
    showRowsRead();
    if (missingField >= 0) throw listIndexError(missingField);
}

namespace {

void importAndSize(ResultTable& table, const std::filesystem::path& file, ImportShape shape,
                   const TextMeasurer& measurer, bool stripAdcellAmounts, const ProgressObserver& progress) {
    importReportFile(table, file, shape, progress);
    if (stripAdcellAmounts) {
        table.removeCharFromColumn(8, '?');
        table.removeCharFromColumn(9, '?');
    }
    AutoSizeColumns(table, 40, measurer);
}

}  // namespace

void FillGridFromSuperclixCsv(ResultTable& table, const std::filesystem::path& appDir, const TextMeasurer& measurer,
                              const ProgressObserver& progress) {
    const NetworkInfo& superclix = networkInfo(Network::Superclix);
    importAndSize(table, appDir / superclix.csvFile, superclix.shape, measurer, false, progress);
}

void FillGridFromAdcellCsv(ResultTable& table, const std::filesystem::path& appDir, const TextMeasurer& measurer,
                           const ProgressObserver& progress) {
    const NetworkInfo& adcell = networkInfo(Network::Adcell);
    importAndSize(table, appDir / adcell.csvFile, adcell.shape, measurer, true, progress);
}

void FillGridFromNetworkCsv(ResultTable& table, const std::filesystem::path& appDir, const NetworkInfo& network,
                            const TextMeasurer& measurer, bool stripQuestionMarks, const ProgressObserver& progress) {
    importAndSize(table, appDir / network.csvFile, network.shape, measurer, stripQuestionMarks, progress);
}

namespace detail {
void setImportBlockBytesForTesting(std::size_t bytes) { kBlockBytes = std::max<std::size_t>(bytes, 64); }
}  // namespace detail

}  // namespace zelminor

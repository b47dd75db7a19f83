#include "report/Import.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "report/AutoSize.h"
#include "text/Error.h"
#include "report/Fields.h"
#include "report/ReportPaths.h"
#include "text/TextFile.h"

namespace zelminor {

void importReportFile(ResultTable& table, const std::filesystem::path& file, ImportShape shape) {
    std::vector<std::string_view> fields;
    std::string scratch;
    int lines = 0;
    long long missingField = -1;  // first missing field of the first short line
    const auto wanted = static_cast<std::size_t>(shape.fields);

    const auto showRowsRead = [&] {
        table.setRowCount(std::min(lines, ResultTable::kMaxIndex + 1));
        table.setColumnCount(shape.columns);
    };
    const auto importLine = [&](std::string_view line) {
        const int row = lines++;
        if (missingField >= 0) return;
        if (row > ResultTable::kMaxIndex) table.setCell(0, row, {});  // refused like any other index
        splitFields(line, fields, scratch);
        if (fields.size() >= wanted) {
            table.setRowCells(row, std::span(fields.data(), wanted));
        } else {
            // The copy stops at the first missing field; the ones before it are in.
            table.setRowCells(row, fields);
            missingField = static_cast<long long>(fields.size());
        }
    };

    // One pass over the file: rows are filled while they are complete; after a
    // short line the rest is only counted, since the row count is the number
    // of lines even when the import fails.
    try {
        readTextLines(file, importLine);
    } catch (...) {
        // Too many lines, or the file failed part-way: the rows stored so far
        // must lie within the counts, or the next report's clearRows would
        // leave them behind.
        if (lines > 0) showRowsRead();
        throw;
    }
    showRowsRead();
    if (missingField >= 0) throw listIndexError(missingField);
}

namespace {

void importAndSize(ResultTable& table, const std::filesystem::path& file, ImportShape shape,
                   const TextMeasurer& measurer, bool stripAdcellAmounts) {
    importReportFile(table, file, shape);
    if (stripAdcellAmounts) {
        table.removeCharFromColumn(8, '?');
        table.removeCharFromColumn(9, '?');
    }
    AutoSizeColumns(table, 40, measurer);
}

}  // namespace

void FillGridFromSuperclixCsv(ResultTable& table, const std::filesystem::path& appDir,
                              const TextMeasurer& measurer) {
    importAndSize(table, appDir / paths::kSuperclixCsv, kSuperclixShape, measurer, false);
}

void FillGridFromAdcellCsv(ResultTable& table, const std::filesystem::path& appDir,
                           const TextMeasurer& measurer) {
    importAndSize(table, appDir / paths::kAdcellCsv, kAdcellShape, measurer, true);
}

}  // namespace zelminor

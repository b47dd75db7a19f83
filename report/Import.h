// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a stored report file into the result table.
#include <filesystem>

#include "report/Network.h"
#include "report/ResultTable.h"
#include "report/TextMeasurer.h"
#include "text/Progress.h"

namespace zelminor {

// The file into the table: row count := number of lines, column count :=
// shape.columns, fields 0 .. shape.fields-1 of line r into row r. A line with
// too few fields throws listIndexError(first missing index) after the earlier
// rows are filled and the row count is set. Blocks of lines are split on
// helper threads; progress hears of it (Phase::Importing, rows so far) at
// least every 64 Ki rows, on the calling thread, and may cancel.
void importReportFile(ResultTable& table, const std::filesystem::path& file, ImportShape shape,
                      const ProgressObserver& progress = {});

// The two imports of the reports, with the column widths sized at 40.
void FillGridFromSuperclixCsv(ResultTable& table, const std::filesystem::path& appDir, const TextMeasurer& measurer,
                              const ProgressObserver& progress = {});
// Also strips every "?" from the column text of columns 8 and 9.
void FillGridFromAdcellCsv(ResultTable& table, const std::filesystem::path& appDir, const TextMeasurer& measurer,
                           const ProgressObserver& progress = {});

// Either import for another network of that report's format; Adcell's
// strips the "?" (stripQuestionMarks).
void FillGridFromNetworkCsv(ResultTable& table, const std::filesystem::path& appDir, const NetworkInfo& network,
                            const TextMeasurer& measurer, bool stripQuestionMarks,
                            const ProgressObserver& progress = {});

namespace detail {
// Fuzzing: blocks of this many bytes instead of 64 KiB, so that small inputs
// cost little and still cross block borders.
void setImportBlockBytesForTesting(std::size_t bytes);
}  // namespace detail

}  // namespace zelminor

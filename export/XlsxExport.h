// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The report and what the history says of it as one XLSX workbook
// (libxlsxwriter, constant memory): "Bericht" (the table as shown: header
// bold and frozen, an autofilter, amounts as numbers in euros, dates as
// dates, all else text, never a formula), and where there is a history,
// "Änderungen" (the changes of the chosen download), "Auswertung" (the key
// figures beside the previous period), "Programme", "Sub-IDs" and
// "Diagramm" (the buckets as a table with a native chart of them). The
// workbook is written under a temporary name and renamed over the target
// when complete, so a failure leaves the old file.
//
// Layer export/: the report's table and the history's results as XLSX
// (libxlsxwriter) and CSV, cell by cell by one set of rules (ReportCells.h).
// It uses history/ (results only), report/ and the layers below; run/ uses
// it. No Qt.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "export/ReportCells.h"
#include "history/analysis/Analysis.h"
#include "history/store/ChangeQueries.h"
#include "text/Progress.h"

namespace zelminor {

struct WorkbookExtras {
    std::optional<std::vector<ChangeRow>> changes;  // of the chosen download
    std::optional<Analysis> analysis;
    std::string periodLabel;  // "01.03.2024 – 31.03.2024"
};

void writeReportXlsx(const std::filesystem::path& file, const ResultTable& table, const ReportCells& cells,
                     const WorkbookExtras& extras = {}, const ProgressObserver& progress = {});

// The sheet "Bericht" alone, for the benchmark: the same cells and formats.
void writeReportSheetXlsx(const std::filesystem::path& file, const ResultTable& table, const ReportCells& cells);

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Exportieren": the table of the last report as XLSX or CSV, the type by
// the file's extension, for the window and the command line alike. The
// workbook adds what the history knows of that report's download and period.
#include <filesystem>
#include <optional>
#include <string>

#include "history/analysis/AnalysisRows.h"
#include "report/Amount.h"
#include "report/Network.h"
#include "report/ResultTable.h"
#include "text/Progress.h"

namespace zelminor {

struct ExportRequest {
    const ResultTable& table;
    const NetworkInfo& network;  // whose report the table holds
    RegionalSettings regional{};
    std::filesystem::path historyFile;     // may not exist
    std::optional<std::int64_t> download;  // the changes of this one; none: the network's newest
    std::string periodStart, periodEnd;    // YYYY-MM-DD, for the analysis sheets
    // The team's rows where the "Auswertung" shows them: the analysis sheets
    // are then the team's; none: the history's.
    const AnalysisRows* analysisRows = nullptr;
    ProgressObserver progress{};
};

// Throws Error (a German message) when the file can't be written, the old
// file staying as it was.
void exportReport(const std::filesystem::path& file, const ExportRequest& request);

// "superclix-2024-01-01-bis-2024-01-31.xlsx"
std::string suggestedExportName(const NetworkInfo& network, const std::string& start, const std::string& end);

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Steps both reports take alike, each for its network's row of the table.
#include <memory>

#include "report/ReportContext.h"
#include "report/RunLock.h"

namespace zelminor {

// Creates the network's report folder if missing and locks it for the run,
// before anything else changes (see RunLock).
std::unique_ptr<RunLock> lockReportFolder(const ReportContext& ctx, const NetworkInfo& network);

// The observer, told the total of the import's rows as well.
ProgressObserver withImportTotal(const ProgressObserver& observer, std::uint64_t rows);

// The network's name and its underline in the summary pane.
void addNetworkHeading(ReportContext& ctx, const NetworkInfo& network);

struct DownloadedReport {
    std::uint64_t lines = 0;                         // so that the import's progress can name its total
    std::optional<std::uint64_t> cutAtNulAfterLine;  // see ReportDone
};

// Downloads `url` straight into the network's report file, which replaces
// the previous report only when the answer was complete.
DownloadedReport downloadReport(ReportContext& ctx, HttpClient& client, const std::string& url,
                                const NetworkInfo& network, bool removeQuestionMarks);

// The run has ended well: the report it replaced ("<report>.vorher") goes.
void forgetPreviousReport(const ReportContext& ctx, const NetworkInfo& network);

// The table as the network's HTML fragment, replacing the previous one whole.
void writeHtml(ReportContext& ctx, const NetworkInfo& network);

}  // namespace zelminor

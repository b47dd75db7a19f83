// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/AdcellReport.h"

#include "http/Url.h"
#include "report/Import.h"
#include "report/ReportSteps.h"

namespace zelminor {

std::string adcellUrl(const std::string& baseUrl, const ReportInputs& in, std::int64_t startStamp,
                      std::int64_t endStamp) {
    return joinUrl(baseUrl, "/csv_affilistats.php?sarts=x&pid=a&status=a&subid=&eventid=a&timestart=" +
                                std::to_string(startStamp) + "&timeend=" + std::to_string(endStamp) +
                                "&uname=" + percentEncode(in.user) + "&pass=" + percentEncode(in.password));
}

ReportDone LoadAdcellReport(ReportContext& ctx, const ReportInputs& in) {
    return loadAdcellFormatReport(ctx, in, networkInfo(Network::Adcell));
}

ReportDone loadAdcellFormatReport(ReportContext& ctx, const ReportInputs& in, const NetworkInfo& adcell) {
    auto lock = lockReportFolder(ctx, adcell);

    ctx.table.clearRows();
    ctx.table.setRowCount(1);
    ctx.summary.addLine("Analysezeitraum: " + in.start + " bis " + in.end);
    addNetworkHeading(ctx, adcell);

    // Saved before the download, so a failed download still remembers it.
    if (ctx.saveAccount) ctx.saveAccount(adcell.network);

    // The period runs from the start day's local midnight until this moment;
    // the end field only labels the summary.
    const auto now = ctx.now();
    const std::int64_t endStamp = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::int64_t startStamp = localMidnightUnixStamp(FieldTextToDate(in.start, localToday(now)));

    // Stored less every "?".
    const DownloadedReport report = downloadReport(
        ctx, ctx.idHttp1, adcellUrl(ctx.settings.*adcell.baseUrl, in, startStamp, endStamp), adcell, true);

    FillGridFromNetworkCsv(ctx.table, ctx.appDir, adcell, ctx.measurer, true,
                           withImportTotal(ctx.progress, report.lines));

    // The report's last line carries its own totals; they are copied as text.
    const int last = ctx.table.rowCount() - 1;
    ctx.summary.addLine("generierter Umsatz: " + std::string(ctx.table.cell(8, last)));
    ctx.summary.addLine("generierte Provision: " + std::string(ctx.table.cell(9, last)));

    writeHtml(ctx, adcell);
    forgetPreviousReport(ctx, adcell);
    return {std::move(lock), last + 1, report.cutAtNulAfterLine};
}

}  // namespace zelminor

#include "report/AdcellReport.h"

#include "report/HtmlExport.h"
#include "report/Import.h"
#include "report/ReportBody.h"
#include "report/ReportPaths.h"
#include "report/RunLock.h"
#include "text/TextFile.h"
#include "http/Url.h"

namespace zelminor {

std::string adcellUrl(const std::string& baseUrl, const ReportInputs& in, std::int64_t startStamp,
                      std::int64_t endStamp) {
    return joinUrl(baseUrl, "/csv_affilistats.php?sarts=x&pid=a&status=a&subid=&eventid=a&timestart=" +
                                std::to_string(startStamp) + "&timeend=" + std::to_string(endStamp) +
                                "&uname=" + percentEncode(in.user) + "&pass=" + percentEncode(in.password));
}

void LoadAdcellReport(ReportContext& ctx, const ReportInputs& in) {
    // Before anything changes: a second run on the folder changes nothing.
    ensureFolder(ctx.appDir / paths::kReporting);
    ensureFolder(ctx.appDir / paths::kAdcellFolder);
    const RunLock lock(ctx.appDir / paths::kAdcellFolder);

    ctx.table.clearRows();
    ctx.table.setRowCount(1);
    ctx.summary.addLine("Analysezeitraum: " + in.start + " bis " + in.end);
    ctx.summary.addLine("Adcell");
    ctx.summary.addLine("------");

    // Saved before the download, so a failed download still remembers it.
    if (ctx.saveAccount) ctx.saveAccount(Network::Adcell);

    ensureFolder(ctx.appDir / paths::kReporting);
    ensureFolder(ctx.appDir / paths::kAdcellFolder);

    // The period runs from the start day's local midnight until this moment;
    // the end field only labels the summary.
    const auto now = ctx.now();
    const std::int64_t endStamp =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::int64_t startStamp = localMidnightUnixStamp(FieldTextToDate(in.start, localToday(now)));

    {
        // Stored as it arrives, less every "?"; the previous report stays
        // unless the answer is complete.
        ReportFileSink report(ctx.appDir / paths::kAdcellCsv, {.removeQuestionMarks = true});
        ctx.idHttp1.get(adcellUrl(ctx.settings.adcellBaseUrl, in, startStamp, endStamp), report, ctx.progress);
        report.commit();
    }

    FillGridFromAdcellCsv(ctx.table, ctx.appDir, ctx.measurer, ctx.progress);

    // The report's last line carries its own totals; they are copied as text.
    const int last = ctx.table.rowCount() - 1;
    ctx.summary.addLine("generierter Umsatz: " + std::string(ctx.table.cell(8, last)));
    ctx.summary.addLine("generierte Provision: " + std::string(ctx.table.cell(9, last)));

    AtomicFile html(ctx.appDir / paths::kAdcellHtml, 0644, Durability::Replaceable);
    GridToHtmlFile(ctx.table, html, {}, ctx.progress);
    html.commit();
}

}  // namespace zelminor

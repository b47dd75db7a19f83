// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/ReportSteps.h"

#include <unistd.h>

#include "report/HtmlExport.h"
#include "report/ReportBody.h"
#include "text/TextFile.h"

namespace zelminor {

std::unique_ptr<RunLock> lockReportFolder(const ReportContext& ctx, const NetworkInfo& network) {
    ensureFolder(ctx.appDir / kReportsFolder);
    ensureFolder(ctx.appDir / network.folder);
    return std::make_unique<RunLock>(ctx.appDir / network.folder);
}

void addNetworkHeading(ReportContext& ctx, const NetworkInfo& network) {
    ctx.summary.addLine(network.name);
    ctx.summary.addLine(std::string(network.name.size(), '-'));
}

ProgressObserver withImportTotal(const ProgressObserver& observer, std::uint64_t rows) {
    if (!observer) return observer;
    return [observer, rows](const Progress& p) {
        if (p.phase != Phase::Importing || p.total != 0) return observer(p);
        return observer({p.phase, p.done, rows});
    };
}

DownloadedReport downloadReport(ReportContext& ctx, HttpClient& client, const std::string& url,
                                const NetworkInfo& network, bool removeQuestionMarks) {
    const std::filesystem::path file = ctx.appDir / network.csvFile;
    ReportFileSink report(file, {.removeQuestionMarks = removeQuestionMarks});
    client.get(url, report, ctx.progress);
    // The report it replaces stays reachable under a second name until the
    // run has ended well (a login page would otherwise cost the last good
    // report). One kept from a run that did not end well is the good one.
    const std::string kept = file.string() + ".vorher";
    if (::access(kept.c_str(), F_OK) != 0) (void)::link(file.c_str(), kept.c_str());
    report.commit();
    return {report.lines(), report.endedAtNul() ? std::optional(report.lines()) : std::nullopt};
}

void forgetPreviousReport(const ReportContext& ctx, const NetworkInfo& network) {
    ::unlink(((ctx.appDir / network.csvFile).string() + ".vorher").c_str());
}

void writeHtml(ReportContext& ctx, const NetworkInfo& network) {
    AtomicFile html(ctx.appDir / network.htmlFile, 0644, Durability::Streamed);
    GridToHtmlFile(ctx.table, html, {}, ctx.progress);
    html.commit();
}

}  // namespace zelminor

#include "report/ReportSteps.h"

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

void downloadReport(ReportContext& ctx, HttpClient& client, const std::string& url, const NetworkInfo& network,
                    bool removeQuestionMarks) {
    ReportFileSink report(ctx.appDir / network.csvFile, {.removeQuestionMarks = removeQuestionMarks});
    client.get(url, report, ctx.progress);
    report.commit();
}

void writeHtml(ReportContext& ctx, const NetworkInfo& network) {
    AtomicFile html(ctx.appDir / network.htmlFile, 0644, Durability::Streamed);
    GridToHtmlFile(ctx.table, html, {}, ctx.progress);
    html.commit();
}

}  // namespace zelminor

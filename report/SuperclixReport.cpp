#include "report/SuperclixReport.h"

#include "report/HtmlExport.h"
#include "report/Import.h"
#include "report/ReportBody.h"
#include "report/ReportPaths.h"
#include "report/RunLock.h"
#include "text/TextFile.h"
#include "http/Url.h"

namespace zelminor {

namespace {

// Sums one amount column over the data rows 1 .. dataRows-1 that pass the
// filter. Only the rows that take part are read as amounts.
template <typename Filter>
double sumColumn(const ReportContext& ctx, int column, int dataRows, Filter takesPart) {
    double sum = 0;
    for (int row = 1; row < dataRows; ++row)
        if (takesPart(row)) sum += parseAmount(ctx.table.cell(column, row), ctx.regional);
    return sum;
}

// Writes a total one row below the table and its line into the summary pane.
void writeTotal(ReportContext& ctx, int row, const char* label, double sum, const char* summaryText) {
    const std::string amount = formatAmount(sum, ctx.regional);
    ctx.table.setCell(1, row, label);
    ctx.table.setCell(2, row, amount);
    ctx.summary.addLine(summaryText + amount);
}

}  // namespace

std::string superclixUrl(const std::string& baseUrl, const ReportInputs& in) {
    return joinUrl(baseUrl, "/export/partner/exportstats303.php?id=" + percentEncode(in.user) +
                                "&pw=" + percentEncode(in.password) + "&begin=" + percentEncode(in.start) +
                                "&end=" + percentEncode(in.end) + "&confdate=1");
}

void AddSuperclixTotals(ReportContext& ctx) {
    ResultTable& table = ctx.table;
    const int n = table.rowCount();
    constexpr int kStatus = 1, kCommission = 4, kRevenue = 5;
    auto all = [](int) { return true; };
    auto withStatus = [&](const char* status) {
        return [&table, status](int row) { return table.cell(kStatus, row) == status; };
    };

    double sum = sumColumn(ctx, kCommission, n, all);
    table.setRowCount(n + 1);
    writeTotal(ctx, n + 1, "ges.Prov", sum, "gesamte Provision: ");

    sum = sumColumn(ctx, kCommission, n, withStatus("freigegeben"));
    table.setRowCount(n + 2);
    writeTotal(ctx, n + 2, "freigegeben", sum, "freigegebene Provision: ");

    sum = sumColumn(ctx, kCommission, n, withStatus("offen"));
    table.setRowCount(n + 3);
    writeTotal(ctx, n + 3, "offen", sum, "offene Provision: ");

    sum = sumColumn(ctx, kCommission, n, withStatus("storniert"));
    table.setRowCount(n + 4);
    writeTotal(ctx, n + 4, "storniert", sum, "stornierte Provision: ");
    table.setRowCount(n + 5);

    // Only a run that got through the commission totals remembers its account.
    if (ctx.saveAccount) ctx.saveAccount(Network::Superclix);

    sum = sumColumn(ctx, kRevenue, n, all);
    table.setRowCount(n + 6);
    writeTotal(ctx, n + 6, "Umsatz:", sum, "generierter Umsatz: ");

    table.setRowCount(n + 7);
    table.setRowCount(n + 8);
}

void LoadSuperclixReport(ReportContext& ctx, const ReportInputs& in) {
    // Before anything changes: a second run on the folder changes nothing.
    ensureFolder(ctx.appDir / paths::kReporting);
    ensureFolder(ctx.appDir / paths::kSuperclixFolder);
    const RunLock lock(ctx.appDir / paths::kSuperclixFolder);

    ctx.summary.addLine("Analysezeitraum: " + in.start + " bis " + in.end);
    ctx.table.clearRows();
    ctx.table.setRowCount(1);
    ctx.summary.addLine("Superclix");
    ctx.summary.addLine("---------");

    {
        // A client of its own: nothing carries over from one run to the next.
        HttpClient client(ctx.settings.http);
        ensureFolder(ctx.appDir / paths::kReporting);
        ensureFolder(ctx.appDir / paths::kSuperclixFolder);
        HttpBody body = client.get(superclixUrl(ctx.settings.superclixBaseUrl, in));
        storeReportBody(body, ctx.appDir / paths::kSuperclixCsv);
    }  // the body and the client go before the import needs the memory

    FillGridFromSuperclixCsv(ctx.table, ctx.appDir, ctx.measurer);
    AddSuperclixTotals(ctx);

    FileLineSink html(ctx.appDir / paths::kSuperclixHtml, Durability::Replaceable);
    GridToHtmlTable(ctx.table, html);
    html.commit();
}

}  // namespace zelminor

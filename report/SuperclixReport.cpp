#include "report/SuperclixReport.h"

#include <optional>

#include "http/Url.h"
#include "report/Import.h"
#include "report/ReportSteps.h"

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

namespace {

// The totals below the table in their order, each with its line in the
// summary pane. A sum is asked for when its step comes, so an amount that
// does not read ends the run at that step, with the earlier ones written.
template <typename SumOf>
void writeTotals(ReportContext& ctx, int n, SumOf sumOf) {
    static constexpr struct {
        const char* label;
        const char* summaryText;
    } kCommission[] = {{"ges.Prov", "gesamte Provision: "},
                       {"freigegeben", "freigegebene Provision: "},
                       {"offen", "offene Provision: "},
                       {"storniert", "stornierte Provision: "}};
    for (int i = 0; i < 4; ++i) {
        const double sum = sumOf(i);
        ctx.table.setRowCount(n + 1 + i);
        writeTotal(ctx, n + 1 + i, kCommission[i].label, sum, kCommission[i].summaryText);
    }
    ctx.table.setRowCount(n + 5);

    // Only a run that got through the commission totals remembers its account.
    if (ctx.saveAccount) ctx.saveAccount(Network::Superclix);

    const double revenue = sumOf(4);
    ctx.table.setRowCount(n + 6);
    writeTotal(ctx, n + 6, "Umsatz:", revenue, "generierter Umsatz: ");

    // Two growths, each a step of its own: each brings one more row of the
    // totals block into view.
    ctx.table.setRowCount(n + 7);
    ctx.table.setRowCount(n + 8);
}

constexpr int kStatus = 1, kCommissionColumn = 4, kRevenueColumn = 5;

// The steps one by one, as they are defined: each total reads its rows anew.
void addTotalsStepwise(ReportContext& ctx) {
    const ResultTable& table = ctx.table;
    const int n = table.rowCount();
    static constexpr const char* kStatusOf[] = {nullptr, "freigegeben", "offen", "storniert"};
    writeTotals(ctx, n, [&](int i) {
        if (i == 4) return sumColumn(ctx, kRevenueColumn, n, [](int) { return true; });
        return sumColumn(ctx, kCommissionColumn, n,
                         [&](int row) { return !kStatusOf[i] || table.cell(kStatus, row) == kStatusOf[i]; });
    });
}

struct Sums {
    double commission = 0, approved = 0, open = 0, cancelled = 0, revenue = 0;
};

// The five sums in one pass over the data rows, each added in ascending row
// order as its step would add it; nullopt when an amount does not read.
std::optional<Sums> sumInOnePass(const ReportContext& ctx, int dataRows) {
    constexpr int kProgressRows = 1 << 15;
    const ResultTable& table = ctx.table;
    Sums s;
    try {
        for (int row = 1; row < dataRows; ++row) {
            if (row % kProgressRows == 0)
                reportProgress(ctx.progress, {Phase::Totals, static_cast<std::uint64_t>(row), static_cast<std::uint64_t>(dataRows)});
            const double commission = parseAmount(table.cell(kCommissionColumn, row), ctx.regional);
            s.commission += commission;
            const std::string_view status = table.cell(kStatus, row);
            if (status == "freigegeben") s.approved += commission;
            else if (status == "offen") s.open += commission;
            else if (status == "storniert") s.cancelled += commission;
            s.revenue += parseAmount(table.cell(kRevenueColumn, row), ctx.regional);
        }
    } catch (const Cancelled&) {
        throw;
    } catch (const Error&) {
        return std::nullopt;
    }
    return s;
}

}  // namespace

void AddSuperclixTotals(ReportContext& ctx) {
    const int n = ctx.table.rowCount();
    const std::optional<Sums> sums = sumInOnePass(ctx, n);
    // An amount that does not read fails at the step that reads it, with
    // what the steps before it wrote: the steps themselves find it.
    if (!sums) return addTotalsStepwise(ctx);
    const double inOrder[] = {sums->commission, sums->approved, sums->open, sums->cancelled, sums->revenue};
    writeTotals(ctx, n, [&](int i) { return inOrder[i]; });
}

void LoadSuperclixReport(ReportContext& ctx, const ReportInputs& in) {
    const NetworkInfo& superclix = networkInfo(Network::Superclix);
    const auto lock = lockReportFolder(ctx, superclix);

    ctx.summary.addLine("Analysezeitraum: " + in.start + " bis " + in.end);
    ctx.table.clearRows();
    ctx.table.setRowCount(1);
    addNetworkHeading(ctx, superclix);

    {
        // A client of its own: nothing carries over from one run to the next.
        HttpClient client(ctx.settings.http);
        downloadReport(ctx, client, superclixUrl(ctx.settings.*superclix.baseUrl, in), superclix, false);
    }  // the client goes before the import

    FillGridFromSuperclixCsv(ctx.table, ctx.appDir, ctx.measurer, ctx.progress);
    AddSuperclixTotals(ctx);
    writeHtml(ctx, superclix);
}

}  // namespace zelminor

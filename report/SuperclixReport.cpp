// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/SuperclixReport.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "http/Url.h"
#include "report/AmountSum.h"
#include "report/Import.h"
#include "report/OrderedWork.h"
#include "report/ReportSteps.h"

namespace zelminor {

namespace {

// Sums one amount column over the data rows 1 .. dataRows-1 that pass the
// filter. Only the rows that take part are read as amounts.
template <typename Filter>
AmountSum sumColumn(const ReportContext& ctx, int column, int dataRows, Filter takesPart) {
    AmountSum sum;
    for (int row = 1; row < dataRows; ++row)
        if (takesPart(row)) sum.add(readAmount(ctx.table.cell(column, row), ctx.regional));
    return sum;
}

// Writes a total one row below the table and its line into the summary pane.
void writeTotal(ReportContext& ctx, int row, std::string_view label, const AmountSum& sum, const char* summaryText) {
    const std::string amount = sum.text(ctx.regional);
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
void writeTotals(ReportContext& ctx, int n, Network network, SumOf sumOf) {
    static constexpr const char* kSummaryText[] = {
        "gesamte Provision: ", "freigegebene Provision: ", "offene Provision: ", "stornierte Provision: "};
    for (int i = 0; i < 4; ++i) {
        const AmountSum sum = sumOf(i);
        ctx.table.setRowCount(n + 1 + i);
        writeTotal(ctx, n + 1 + i, kSuperclixTotalLabels[i], sum, kSummaryText[i]);
    }
    ctx.table.setRowCount(n + 5);

    // Only a run that got through the commission totals remembers its account.
    if (ctx.saveAccount) ctx.saveAccount(network);

    const AmountSum revenue = sumOf(4);
    ctx.table.setRowCount(n + 6);
    writeTotal(ctx, n + 6, kSuperclixTotalLabels[4], revenue, "generierter Umsatz: ");

    // Two growths, each a step of its own: each brings one more row of the
    // totals block into view.
    ctx.table.setRowCount(n + 7);
    ctx.table.setRowCount(n + 8);
}

constexpr int kStatus = 1, kCommissionColumn = 4, kRevenueColumn = 5;

// The statuses whose commission has a total of its own, at the place of that
// total after the first (every row); 0 stands for any other status.
constexpr std::string_view kTotalledStatus[] = {{}, "freigegeben", "offen", "storniert"};

unsigned char totalledStatus(std::string_view status) {
    for (unsigned char i = 1; i < std::size(kTotalledStatus); ++i)
        if (status == kTotalledStatus[i]) return i;
    return 0;
}

// The steps one by one, as they are defined: each total reads its rows anew.
void addTotalsStepwise(ReportContext& ctx, Network network) {
    const ResultTable& table = ctx.table;
    const int n = table.rowCount();
    writeTotals(ctx, n, network, [&](int i) {
        if (i == 4) return sumColumn(ctx, kRevenueColumn, n, [](int) { return true; });
        return sumColumn(ctx, kCommissionColumn, n,
                         [&](int row) { return i == 0 || table.cell(kStatus, row) == kTotalledStatus[i]; });
    });
}

// The five sums of blocks of data rows, read and added on helper threads:
// exact sums come out the same in any order of addition.
struct ReadRows {
    int firstRow = 0, endRow = 0;
    AmountSum sums[5];    // commission, approved, open, cancelled, revenue
    bool failed = false;  // an amount did not read
};

constexpr int kTotalsBlockRows = 1 << 14;

void readRows(const ReportContext& ctx, ReadRows& block) {
    const ResultTable& table = ctx.table;
    ExactAmount commission, revenue;
    for (int row = block.firstRow; row < block.endRow; ++row) {
        if (!tryReadAmount(table.cell(kCommissionColumn, row), ctx.regional, commission) ||
            !tryReadAmount(table.cell(kRevenueColumn, row), ctx.regional, revenue)) {
            block.failed = true;
            return;
        }
        block.sums[0].add(commission);
        if (const unsigned char status = totalledStatus(table.cell(kStatus, row))) block.sums[status].add(commission);
        block.sums[4].add(revenue);
    }
}

// The five sums in one pass over the data rows; nullopt when an amount does
// not read.
std::optional<std::array<AmountSum, 5>> sumInOnePass(const ReportContext& ctx, int dataRows) {
    constexpr int kProgressRows = 1 << 15;
    std::array<AmountSum, 5> s;
    const unsigned cores = availableCores();
    const unsigned helpers = cores < 2 || dataRows < 2 * kTotalsBlockRows ? 0 : cores - 1;
    OrderedWork<ReadRows, ReadRows> work(helpers, std::size_t{helpers} + 3, [&](ReadRows& block) {
        readRows(ctx, block);
        return std::move(block);
    });
    int next = 1, nextProgress = kProgressRows;
    while (next < dataRows || !work.empty()) {
        while (next < dataRows && !work.full()) {
            ReadRows block;
            block.firstRow = next;
            block.endRow = std::min(dataRows, next + kTotalsBlockRows);
            next = block.endRow;
            work.submit(std::move(block));
        }
        const ReadRows block = work.takeNext();
        if (block.failed) return std::nullopt;
        for (std::size_t i = 0; i < s.size(); ++i) s[i].add(block.sums[i]);
        for (; block.endRow >= nextProgress && nextProgress < dataRows; nextProgress += kProgressRows)
            reportProgress(ctx.progress, {Phase::Totals, static_cast<std::uint64_t>(nextProgress),
                                          static_cast<std::uint64_t>(dataRows)});
    }
    return s;
}

void addTotals(ReportContext& ctx, Network network) {
    const int n = ctx.table.rowCount();
    const auto sums = sumInOnePass(ctx, n);
    // An amount that does not read fails at the step that reads it, with
    // what the steps before it wrote: the steps themselves find it.
    if (!sums) return addTotalsStepwise(ctx, network);
    writeTotals(ctx, n, network, [&](int i) { return (*sums)[static_cast<std::size_t>(i)]; });
}

}  // namespace

void AddSuperclixTotals(ReportContext& ctx) { addTotals(ctx, Network::Superclix); }

ReportDone LoadSuperclixReport(ReportContext& ctx, const ReportInputs& in) {
    return loadSuperclixFormatReport(ctx, in, networkInfo(Network::Superclix));
}

ReportDone loadSuperclixFormatReport(ReportContext& ctx, const ReportInputs& in, const NetworkInfo& superclix) {
    auto lock = lockReportFolder(ctx, superclix);

    ctx.summary.addLine("Analysezeitraum: " + in.start + " bis " + in.end);
    ctx.table.clearRows();
    ctx.table.setRowCount(1);
    addNetworkHeading(ctx, superclix);

    DownloadedReport report;
    {
        // A client of its own: nothing carries over from one run to the next.
        HttpClient client(ctx.settings.http);
        report = downloadReport(ctx, client, superclixUrl(ctx.settings.*superclix.baseUrl, in), superclix, false);
    }  // the client goes before the import

    FillGridFromNetworkCsv(ctx.table, ctx.appDir, superclix, ctx.measurer, false,
                           withImportTotal(ctx.progress, report.lines));
    const int imported = ctx.table.rowCount();
    addTotals(ctx, superclix.network);
    writeHtml(ctx, superclix);
    forgetPreviousReport(ctx, superclix);
    return {std::move(lock), imported, report.cutAtNulAfterLine};
}

}  // namespace zelminor

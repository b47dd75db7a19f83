// SPDX-License-Identifier: GPL-3.0-or-later
// "Exportieren" with a history: the workbook takes what the history knows
// of the download, all of it.
#include <gtest/gtest.h>

#include "history/store/HistoryStore.h"
#include "history/merge/Merge.h"
#include "history/merge/TransactionFields.h"
#include "run/ReportExport.h"
#include "tests/support/PythonScript.h"
#include "tests/support/TempDir.h"

namespace zelminor::test {
namespace {

// A download of more than a million new transactions: every one of them is a
// row of "Änderungen" (the sheet once stopped at 1 000 000 without a word).
TEST(ReportExport, EveryChangeOfTheDownloadIsInTheWorkbook) {
    const TempDir dir;
    constexpr int kTransactions = 1'000'010;
    const NetworkInfo& superclix = networkInfo(Network::Superclix);
    ResultTable report;
    report.setColumnCount(superclix.shape.columns);
    report.setRowCount(kTransactions + 1);
    report.setRowCells(0, std::vector<std::string_view>{"Nummer", "Status", "SubID", "Programm", "Provision"});
    for (int r = 1; r <= kTransactions; ++r) {
        const std::string number = std::to_string(r);
        report.setRowCells(r, std::vector<std::string_view>{number, "offen", "", "Shop", "1,00"});
    }
    const auto historyFile = dir / "history.sqlite";
    {
        HistoryStore store(historyFile);
        const MergeResult merged = mergeReport(store.db(), {.network = superclix,
                                                            .account = "4711",
                                                            .table = report,
                                                            .firstRow = 1,
                                                            .endRow = report.rowCount(),
                                                            .periodStart = daysFromCivil(2024, 3, 1),
                                                            .periodEnd = daysFromCivil(2024, 3, 31),
                                                            .startedAt = isoLocalTime(0),
                                                            .reportSha256 = {}});
        ASSERT_EQ(merged.counts.newCount, kTransactions);
    }
    ResultTable shown;  // the table on screen need not be that report
    shown.setColumnCount(1);
    shown.setRowCount(1);
    shown.setCell(0, 0, "Nummer");
    const auto file = dir / "alles.xlsx";
    exportReport(file, {.table = shown,
                        .network = superclix,
                        .regional = {},
                        .historyFile = historyFile,
                        .download = std::nullopt,  // the network's newest
                        .periodStart = {},         // no analysis: only the changes matter here
                        .periodEnd = {},
                        .progress = {}});
    const auto lines = python(R"py(
import re, zipfile
with zipfile.ZipFile(")py" + file.string() + R"py(") as z:
    print(re.findall(r'<sheet name="([^"]+)"', z.read("xl/workbook.xml").decode()))
    with z.open("xl/worksheets/sheet2.xml") as f:
        print(re.search(r'<dimension ref="([^"]+)"', f.read(2000).decode()).group(1))
)py");
    EXPECT_EQ(lines, (std::vector<std::string>{"['Bericht', 'Änderungen']", "A1:H1000011"}));
}

}  // namespace
}  // namespace zelminor::test

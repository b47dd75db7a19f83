// SPDX-License-Identifier: GPL-3.0-or-later
// Every change kind and status word as the history stores it, through the
// export's "Änderungen" sheet, read back by openpyxl and held against the
// history's own `changes` view in the sqlite3 shell.
#include <gtest/gtest.h>

#include "run/ReportExport.h"
#include "tests/history/HistoryFixture.h"
#include "tests/support/PythonScript.h"

namespace zelminor::test {
namespace {

class ChangeLabels : public HistoryTest {
protected:
    // "number|kind label|old status|new status" of the download's changes in the workbook.
    std::vector<std::string> sheetOf(std::int64_t download) {
        ResultTable shown;
        shown.setColumnCount(1);
        shown.setRowCount(1);
        shown.setCell(0, 0, "Nummer");
        const auto out = dir / ("changes-" + std::to_string(download) + ".xlsx");
        exportReport(out, {.table = shown,
                           .network = networkInfo(Network::Superclix),
                           .historyFile = file(),
                           .download = download,
                           .periodStart = {},  // no analysis: only the changes matter here
                           .periodEnd = {},
                           .progress = {}});
        return python(R"py(
import openpyxl
ws = openpyxl.load_workbook(")py" + out.string() + R"py(")["Änderungen"]
for row in sorted(ws.iter_rows(min_row=2, values_only=True), key=lambda r: r[0]):
    print("|".join("" if v is None else str(v) for v in (row[0], row[3], row[4], row[5])))
)py");
    }
    // The same from the public view, the kinds put into the sheet's words by this test.
    std::vector<std::string> viewOf(std::int64_t download) const {
        return shell("SELECT number || '|' || CASE kind WHEN 'new' THEN 'neu' WHEN 'status' THEN 'Status' "
                     "WHEN 'amount' THEN 'Betrag' WHEN 'gone' THEN 'entfallen' ELSE '?' || kind END || '|' || "
                     "coalesce(old_status, '') || '|' || coalesce(new_status, '') FROM changes WHERE download_id = " +
                     std::to_string(download) + " ORDER BY number");
    }
};

TEST_F(ChangeLabels, EveryKindAndStatusWordReachesTheWorkbookAsTheHistoryHasIt) {
    // The reports are Windows-1252: "in Prüfung" is "in Pr\xFCfung" there.
    merge(Network::Superclix, {{superclixLine("1001", "offen", "2024-03-05", "1,00"),
                                superclixLine("1002", "offen", "2024-03-05", "2,00"),
                                superclixLine("1003", "offen", "2024-03-05", "5,00"),
                                superclixLine("1004", "offen", "2024-03-05", "4,00"),
                                superclixLine("1005", "freigegeben", "2024-03-05", "5,00"),
                                superclixLine("1006", "storniert", "2024-03-05", "6,00"),
                                superclixLine("1007", "in Pr\xFC" "fung", "2024-03-05", "7,00")}});
    const std::vector<std::string> first = {"1001|neu||offen",        "1002|neu||offen",    "1003|neu||offen",
                                            "1004|neu||offen",        "1005|neu||freigegeben",
                                            "1006|neu||storniert",    "1007|neu||in Prüfung"};
    EXPECT_EQ(viewOf(1), first);
    EXPECT_EQ(sheetOf(1), first);

    merge(Network::Superclix, {{superclixLine("1001", "freigegeben", "2024-03-05", "1,00"),
                                superclixLine("1002", "storniert", "2024-03-05", "2,00"),
                                superclixLine("1003", "offen", "2024-03-05", "6,00"),
                                superclixLine("1005", "freigegeben", "2024-03-05", "5,00"),
                                superclixLine("1006", "storniert", "2024-03-05", "6,00"),
                                superclixLine("1007", "in Pr\xFC" "fung", "2024-03-05", "7,00")}});
    const std::vector<std::string> second = {"1001|Status|offen|freigegeben", "1002|Status|offen|storniert",
                                             "1003|Betrag|offen|offen", "1004|entfallen|offen|"};
    EXPECT_EQ(viewOf(2), second);
    EXPECT_EQ(sheetOf(2), second);
}

}  // namespace
}  // namespace zelminor::test

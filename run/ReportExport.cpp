// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/ReportExport.h"

#include "export/CsvExport.h"
#include "export/XlsxExport.h"
#include "history/store/HistoryStore.h"
#include "history/merge/TransactionFields.h"
#include "text/AsciiCase.h"
#include "text/Error.h"

namespace zelminor {

namespace {

std::string lowerExtension(const std::filesystem::path& file) { return asciiLowered(file.extension().string()); }

// What the history adds to the workbook; nothing when there is no history.
WorkbookExtras extrasFor(const ExportRequest& r) {
    WorkbookExtras extras;
    try {
        const auto db = openHistoryForReading(r.historyFile);
        if (!db) return extras;
        std::optional<std::int64_t> download = r.download;
        if (!download) {
            const auto list = listDownloads(*db, r.network.key);
            if (!list.empty()) download = list.front().id;
        }
        // Every change (no limit): past a sheet's last row they go on in "Änderungen (2)".
        if (download) extras.changes = changesOf(*db, *download, -1);
        const auto from = parseDay(r.periodStart), to = parseDay(r.periodEnd);
        if (from && to && *from <= *to) {
            AnalysisQuery q{.network = std::string(r.network.key),
                            .account = std::nullopt,
                            .fromDay = *from,
                            .toDay = *to,
                            .granularity = granularityFor(*from, *to)};
            // The history's rows read once for every currency's figures.
            const std::optional<AnalysisRows> read = r.analysisRows ? std::nullopt
                                                                    : std::optional(AnalysisRows::read(r.historyFile));
            const AnalysisRows& rows = r.analysisRows ? *r.analysisRows : *read;
            extras.analysis = analyse(rows, q);
            for (const std::string& currency : extras.analysis->currencies) {
                if (currency == q.currency) continue;
                q.currency = currency;
                Analysis other = analyse(rows, q);
                // Only a currency of the network's transactions gets a sheet.
                bool any = other.current.transactions || other.previous.transactions || other.undated.transactions;
                for (const AgeBucket& age : other.ages) any |= age.count > 0;
                if (any) extras.otherCurrencies.push_back(std::move(other));
                q.currency = extras.analysis->currency;
            }
            extras.periodLabel = dayText(*from) + " – " + dayText(*to);
            if (r.analysisRows) extras.periodLabel += " (Team-Datenbank)";
        }
    } catch (const HistoryError&) {
        // The report is exported all the same; the history's sheets are left out.
    }
    return extras;
}

}  // namespace

void exportReport(const std::filesystem::path& file, const ExportRequest& r) {
    const std::string ext = lowerExtension(file);
    const ReportCells cells(r.table, &r.network, r.regional);
    if (ext == ".csv") return writeReportCsv(file, r.table, cells, r.progress);
    if (ext != ".xlsx")
        throw Error("Die Datei \"" + file.string() +
                    "\" hat keine bekannte Endung. Exportiert wird als .xlsx (Excel) oder .csv.");
    writeReportXlsx(file, r.table, cells, extrasFor(r), r.progress);
}

std::string suggestedExportName(const NetworkInfo& network, const std::string& start, const std::string& end) {
    std::string name(network.key);
    name += "-" + start + "-bis-" + end + ".xlsx";
    // A name for a file: nothing that would make a folder of it.
    for (char& c : name)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    return name;
}

}  // namespace zelminor

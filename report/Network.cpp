// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/Network.h"

#include <array>

#include "report/AdcellReport.h"
#include "report/AwinJson.h"
#include "report/AwinReport.h"
#include "report/SuperclixReport.h"

namespace zelminor {

namespace {

// How a network's export reads: what networks on the same platform share.
struct ReportFormat {
    ImportShape shape;
    TransactionColumns fixedColumns, fallbackColumns;
    StatusWords statusWords;
    int trailingNonTransactions;
    ReportRoutine loadReport;
    bool periodEndsOnDownloadDay, labelledTotalRows;
};

constexpr ReportFormat kSuperclixFormat{
    {12, 13},
    // The report's own steps read the status in 1, commission in 4, revenue in 5.
    {.status = 1, .commission = 4, .revenue = 5},
    {.number = 0, .status = 1, .date = 7, .program = 3, .subId = 2, .commission = 4, .revenue = 5},
    {"freigegeben", "offen", "storniert", false},
    0,
    &loadSuperclixFormatReport,
    false,
    true};

constexpr ReportFormat kAdcellFormat{
    {11, 12},
    // The summary copies revenue from 8 and commission from 9 of the last line.
    {.commission = 9, .revenue = 8},
    {.number = 0, .status = 7, .date = 1, .program = 3, .subId = 6, .commission = 9, .revenue = 8},
    {"bestätigt", "offen", "", true},
    1,
    &loadAdcellFormatReport,
    true,
    false};

// Awin's answer is JSON; its table is the program's own, laid out as
// AwinColumn says, with a header row the history finds its columns by.
constexpr ReportFormat kAwinFormat{{kAwinColumns, kAwinColumns},
                                   {.status = kAwinStatus, .commission = kAwinCommission, .revenue = kAwinRevenue},
                                   {.number = kAwinNumber,
                                    .status = kAwinStatus,
                                    .date = kAwinDate,
                                    .program = kAwinProgram,
                                    .subId = kAwinSubId,
                                    .commission = kAwinCommission,
                                    .revenue = kAwinRevenue},
                                   // "deleted" and any other word Awin may add count as cancelled, their word kept.
                                   {"freigegeben", "offen", "storniert", true},
                                   0,
                                   &loadAwinFormatReport,
                                   false,
                                   false};

struct Row {
    Network network;
    std::string_view name, key;
    const char *folder, *csv, *html, *account;
    std::string ReportSettings::*baseUrl;
    const ReportFormat& format;
};

NetworkInfo info(const Row& r) {
    // An empty folder: the files lie in the reports folder itself.
    const std::filesystem::path dir = *r.folder ? kReportsFolder / r.folder : kReportsFolder;
    const ReportFormat& f = r.format;
    return {r.network,
            r.name,
            r.key,
            dir,
            dir / r.csv,
            dir / r.html,
            r.account,
            f.shape,
            r.baseUrl,
            f.fixedColumns,
            f.fallbackColumns,
            f.statusWords,
            f.trailingNonTransactions,
            f.loadReport,
            f.periodEndsOnDownloadDay,
            f.labelledTotalRows};
}

// One row per network, in the enum's order; the compiler counts them.
constexpr Row kRows[] = {
    {Network::Superclix, "Superclix", "superclix", "superclix", "stats.csv", "stats.html", "subba.txt",
     &ReportSettings::superclixBaseUrl, kSuperclixFormat},
    {Network::Adcell, "Adcell", "adcell", "adcell", "adcell.csv", "stats.html", "adcell.txt",
     &ReportSettings::adcellBaseUrl, kAdcellFormat},
    {Network::Awin, "Awin", "awin", "", "awin.json", "awin.html", "awin.txt", &ReportSettings::awinBaseUrl,
     kAwinFormat},
#ifdef ZELMINOR_TEST_NETWORK
    // A network on Superclix's platform under its own address, folder and account.
    {Network::Testnetz, "Testnetz", "testnetz", "testnetz", "stats.csv", "stats.html", "testnetz.txt",
     &ReportSettings::testnetzBaseUrl, kSuperclixFormat},
#endif
};
static_assert(std::size(kRows) == kNetworkCount, "one row per Network value");
static_assert(
    [] {
        for (std::size_t i = 0; i < std::size(kRows); ++i)
            if (static_cast<std::size_t>(kRows[i].network) != i) return false;
        return true;
    }(),
    "rows in the enum's order");

const std::array<NetworkInfo, kNetworkCount>& table() {
    static const std::array<NetworkInfo, kNetworkCount> rows = [] {
        std::array<NetworkInfo, kNetworkCount> a;
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = info(kRows[i]);
        return a;
    }();
    return rows;
}

}  // namespace

const NetworkInfo& networkInfo(Network network) { return table()[static_cast<std::size_t>(network)]; }

const NetworkInfo* networkTable() { return table().data(); }

const NetworkInfo* networkByKey(std::string_view key) {
    for (const NetworkInfo& n : table())
        if (n.key == key) return &n;
    return nullptr;
}

}  // namespace zelminor

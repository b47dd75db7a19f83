// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The networks the program knows, and everything that differs between them:
// one row each in networkInfo's table. A new network is an enum value, a row,
// its report routine and its radio button.
//
// Layer report/: the networks, the result table, the import of a report,
// amounts and their exact sums, the reports' routines with their run lock,
// column sizing, the summary and the HTML fragment. It uses the layers
// below it (http/, text/); account/, history/ and above use it. No Qt.
#include <filesystem>
#include <string>
#include <string_view>

#include "report/ReportSettings.h"

namespace zelminor {

struct ReportContext;
struct ReportDone;
struct ReportInputs;

enum class Network {
    Superclix,
    Adcell,
    Awin,
#ifdef ZELMINOR_TEST_NETWORK
    // Only in the build of tests/network: a third network, added as the
    // README's list says, to keep that list true.
    Testnetz,
#endif
};

// How a report's lines go into the table.
struct ImportShape {
    int columns;  // shown columns
    int fields;   // fields copied per line: one more than shown
};

// Below the program's data folder.
inline const std::filesystem::path kReportsFolder{"reporting"};

// Where a report's columns stand for the history (-1: none). `fixed` holds
// the columns the reports themselves rely on, whatever the header says;
// `fallback` the network's public export layout, used for a role the
// header line does not name.
struct TransactionColumns {
    int number = -1, status = -1, date = -1, program = -1, subId = -1, commission = -1, revenue = -1;
};

// How a network's status words map to the history's three.
struct StatusWords {
    std::string_view approved, open, cancelled;  // compared case-insensitively
    bool otherIsCancelled;                       // every other word counts as cancelled
};

struct NetworkInfo;
// Downloads, stores, imports and totals the network's report, then writes its
// HTML; returns with the network's folder still locked.
using ReportRoutine = ReportDone (*)(ReportContext&, const ReportInputs&, const NetworkInfo&);

struct NetworkInfo {
    Network network;
    std::string_view name;              // radio button and summary heading
    std::string_view key;               // its name in the history database
    std::filesystem::path folder;       // its report folder, below the data folder
    std::filesystem::path csvFile;      // the stored report, below the data folder (Awin's: JSON)
    std::filesystem::path htmlFile;     // its HTML fragment, below the data folder
    std::filesystem::path accountFile;  // below the account folder
    ImportShape shape;
    std::string ReportSettings::*baseUrl;  // where its service is
    TransactionColumns fixedColumns;
    TransactionColumns fallbackColumns;
    StatusWords statusWords;
    int trailingNonTransactions;  // last lines that are totals, not transactions
    ReportRoutine loadReport;
    bool periodEndsOnDownloadDay;  // the report runs until the download, whatever the end field says
    bool labelledTotalRows;        // totals rows below the report: a label in field 1, the sum in field 2
};

#ifdef ZELMINOR_TEST_NETWORK
inline constexpr int kNetworkCount = static_cast<int>(Network::Testnetz) + 1;
#else
inline constexpr int kNetworkCount = static_cast<int>(Network::Awin) + 1;  // the last value + 1
#endif
// Every network, in the enum's order.
const NetworkInfo* networkTable();
// The network of a history key ("superclix"), or nullptr.
const NetworkInfo* networkByKey(std::string_view key);

const NetworkInfo& networkInfo(Network network);

}  // namespace zelminor

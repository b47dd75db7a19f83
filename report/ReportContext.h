// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a report run works on: the window's fields, table, summary pane and
// long-lived HTTP client, the program's folder and settings.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "report/Amount.h"
#include "http/HttpClient.h"
#include "text/LineSink.h"
#include "report/Network.h"
#include "report/ReportSettings.h"
#include "report/ResultTable.h"
#include "report/TextMeasurer.h"
#include "text/Progress.h"

namespace zelminor {

struct ReportInputs {
    std::string user;      // Edit54
    std::string password;  // Edit55
    std::string start;     // Edit56, YYYY-MM-DD
    std::string end;       // Edit57
};

struct ReportContext {
    std::filesystem::path appDir;
    ReportSettings settings{};
    RegionalSettings regional{};
    ResultTable& table;
    LineSink& summary;             // Memo2: reports only append
    const TextMeasurer& measurer;  // the grid's font
    HttpClient& idHttp1;           // the Adcell report's long-lived client
    // Remembers the account of the given network from the current fields.
    std::function<void(Network)> saveAccount{};
    // Called after the report's last step, while the run still holds its
    // lock, with the rows the import read (the header line included).
    std::function<void(const NetworkInfo&, int importedRows)> afterReport{};
    // Set by the download when a NUL byte cut the report's text short: the
    // number of the last line kept. Whatever followed it is unknown.
    std::optional<std::uint64_t> cutAtNulAfterLine{};
    // Told how the run goes; asks to stop by returning false (see Progress.h).
    ProgressObserver progress{};
    // The current time; replaceable in tests.
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

}  // namespace zelminor

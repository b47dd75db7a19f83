// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a report run works on: the window's fields, table, summary pane and
// long-lived HTTP client, the program's folder and settings.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "report/Amount.h"
#include "http/HttpClient.h"
#include "text/LineSink.h"
#include "report/Network.h"
#include "report/ReportSettings.h"
#include "report/ResultTable.h"
#include "report/RunLock.h"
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
    // Told how the run goes; asks to stop by returning false (see Progress.h).
    ProgressObserver progress{};
    // The current time; replaceable in tests.
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

// What a report routine did once it got through its last step (it throws
// otherwise). The caller's own steps for that download follow it.
struct ReportDone {
    // The network's folder stays locked until the caller lets this go, so
    // that its steps after the report belong to the same run.
    std::unique_ptr<RunLock> lock;
    int importedRows = 0;  // the rows the import read, the header line included
    // When a NUL byte cut the report's text short: the number of the last
    // line kept. Whatever followed it is unknown.
    std::optional<std::uint64_t> cutAtNulAfterLine{};
};

}  // namespace zelminor

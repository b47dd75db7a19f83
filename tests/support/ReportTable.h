// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A report's lines in the table, as the import puts them there.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "report/Import.h"
#include "tests/support/TempDir.h"

namespace zelminor::test {

// The Windows-1252 report bytes through a file and the real import.
inline ResultTable importedReport(const std::filesystem::path& folder, Network network, const std::string& bytes) {
    const std::filesystem::path file = folder / ("report-under-test-" + std::to_string(::getpid()) + ".csv");
    writeBytes(file, bytes);
    ResultTable table;
    importReportFile(table, file, networkInfo(network).shape);
    std::filesystem::remove(file);
    return table;
}

}  // namespace zelminor::test

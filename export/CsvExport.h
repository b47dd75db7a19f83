// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The report's table as a CSV file that spreadsheets open right the first
// time: UTF-8 with byte-order mark, ";" between fields, CR LF, quoting by
// RFC 4180, amounts as numbers with a decimal comma. A text cell that a
// spreadsheet would take for a formula (it begins with "=", "+", "-", "@",
// a tab or CR) gets a leading "'". The file replaces the old one whole.
#include <filesystem>

#include "export/ReportCells.h"
#include "text/Progress.h"

namespace zelminor {

void writeReportCsv(const std::filesystem::path& file, const ResultTable& table, const ReportCells& cells,
                    const ProgressObserver& progress = {});

// One field as the file has it (quoted where needed), for the tests' tables.
std::string csvField(std::string_view text);

}  // namespace zelminor

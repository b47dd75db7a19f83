// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One German sentence under an error's message that says what probably
// happened and what to do. The messages themselves stay as the program
// always gave them; the advice is looked up in one table.
#include <filesystem>
#include <string>

namespace zelminor {

// `reportFile`: the network's stored report (it tells a login page or an
// error text from a broken report); may be empty. Empty advice when the
// message is none of the known cases.
std::string adviceFor(const std::string& message, const std::filesystem::path& reportFile);

// The report file beside `report` that a run keeps of the last good report
// until it has ended well: "stats.csv.vorher".
std::filesystem::path previousReportFile(const std::filesystem::path& report);

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The team's live transactions from the server in the column form of the
// local history's rows, so that the "Auswertung" adds up the team's figures
// the way it adds up this computer's: one COPY … TO STDOUT over one
// connection, every figure then computed in memory.
#include <string>

#include "history/analysis/AnalysisRows.h"
#include "text/Progress.h"

namespace zelminor {

// Throws Error (also for a server without the team's schema), or Cancelled.
AnalysisRows readTeamRows(const std::string& conninfo, const ProgressObserver& progress = {});

}  // namespace zelminor

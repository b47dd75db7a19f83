// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What "Download" does, for the window and the command line alike: the
// network's report with its account saved from the inputs, then the
// history's step while the run still holds the network's lock. The caller
// brings its table, summary, measurer and observer in the context.
//
// Layers: run/ uses history/, account/ and report/; ui/ and the command
// line in app/ use it. No Qt.
#include "account/PasswordProtection.h"
#include "report/ReportContext.h"
#include "run/HistoryStep.h"
#include "team/TeamDatabase.h"

namespace zelminor {

struct RunResult {
    HistoryOutcome history;  // when the report got through its last step
    bool reportDone = false;
    std::string cutNotice;  // German, when a NUL byte cut the report short
    TeamOutcome team;       // the push to the team database, when one is set
};

// Throws what the report throws (its step's Error, Cancelled); the history's
// own failures come back in the result.
// `keepHistory` false leaves the history out (the benchmark's run without it).
RunResult runReport(ReportContext& ctx, Network network, const ReportInputs& inputs, PasswordProtection& protection,
                    bool keepHistory = true);

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What "Download" does, for the window and the command line alike. run/
// owns a download's steps, in this order: the network's report (which saves
// its account from the inputs and returns with the network's folder still
// locked), the history's step under that lock and the push to the team
// database (when one is set), then the export and the notice the caller
// asked for. The caller brings its table, summary, measurer and observer in
// the context, and shows what the result says.
//
// Layers: run/ holds this routine, its history step (HistoryStep.h), the
// export (ReportExport.h) and the advice under errors (ErrorAdvice.h). It
// uses export/, team/, history/, account/, report/ and the layers below;
// ui/ and the command line in app/ use it. No Qt: app/ brings the desktop
// notice as a callback.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "account/PasswordProtection.h"
#include "report/ReportContext.h"
#include "run/HistoryStep.h"
#include "team/TeamDatabase.h"

namespace zelminor {

// The period a download covers, as the window and the command line show it
// and the history and the export take it: YYYY-MM-DD texts.
struct DownloadPeriod {
    std::string start, end;
};

// The end field's day, or, for a network whose report runs until the
// download (Adcell's), the download day by the run's clock.
std::string periodEnd(const NetworkInfo& network, const std::string& endField,
                      std::chrono::system_clock::time_point now);

struct RunResult {
    HistoryOutcome history;  // when the report got through its last step
    bool reportDone = false;
    std::string cutNotice;  // German, when a NUL byte cut the report short
    DownloadPeriod period;
    std::string exportError;  // German, when the export asked for could not be written
    TeamOutcome team;         // the push to the team database, when one is set

    // The history's id of this download, when the history took it.
    std::optional<std::int64_t> downloadId() const {
        return history.merged ? std::optional(history.merged->downloadId) : std::nullopt;
    }
    // What the download changed, when the history took it.
    const ChangeCounts* counts() const { return history.merged ? &history.merged->counts : nullptr; }
};

// The caller's steps of the run, each one optional.
struct RunSteps {
    bool keepHistory = true;  // false leaves the history out (the benchmark's run without it)
    // Told the period before the report starts (the window labels the table
    // it shows with it, also when the run then fails).
    std::function<void(const DownloadPeriod&)> started{};
    // Told after the history's step, the network's folder free again, before
    // the export (the command line says a cut report there).
    std::function<void(const RunResult&)> stored{};
    // The table into this file (run/ReportExport) once the history has the
    // download; a failure ends the run there, in `exportError`.
    std::optional<std::filesystem::path> exportTo{};
    // Last, when the history took the download and the export was written
    // (the command line's summary and desktop notice).
    std::function<void(const RunResult&)> notice{};
};

// Throws what the report throws (its step's Error, Cancelled); the history's
// and the export's own failures come back in the result.
RunResult runReport(ReportContext& ctx, Network network, const ReportInputs& inputs, PasswordProtection& protection,
                    const RunSteps& steps = {});

}  // namespace zelminor

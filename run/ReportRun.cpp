// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/ReportRun.h"

#include "account/AccountFile.h"
#include "history/store/HistoryStore.h"
#include "report/FieldDate.h"
#include "run/ReportExport.h"
#include "value/Period.h"

namespace zelminor {

std::string periodEnd(const NetworkInfo& network, const std::string& endField,
                      std::chrono::system_clock::time_point now) {
    return periodEnd<std::string>(network.periodEndsOnDownloadDay, endField, DateToFieldText(localToday(now)));
}

RunResult runReport(ReportContext& ctx, Network network, const ReportInputs& inputs, PasswordProtection& protection,
                    const RunSteps& steps) {
    const NetworkInfo& info = networkInfo(network);
    RunResult result;
    // One reading of the run's clock: when it started, and the day its period ends.
    const auto now = ctx.now();
    const std::int64_t startedAt = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    result.period = {inputs.start, periodEnd(info, inputs.end, now)};
    if (steps.started) steps.started(result.period);
    // Before anything happens: a name the account file could not hold.
    checkUserName(inputs.user);

    ctx.saveAccount = [&](Network n) { SaveAccount(ctx.appDir, n, {inputs.user, inputs.password}, protection); };
    {
        const ReportDone report = info.loadReport(ctx, inputs, info);
        result.reportDone = true;
        if (report.cutAtNulAfterLine)
            result.cutNotice = "Der Bericht enthielt ein NUL-Byte und wurde nach Zeile " +
                               std::to_string(*report.cutAtNulAfterLine) + " abgeschnitten.";
        if (steps.keepHistory)
            result.history = storeInHistory(ctx, {.network = info,
                                                  .account = inputs.user,
                                                  .importedRows = report.importedRows,
                                                  .periodStart = result.period.start,
                                                  .periodEnd = result.period.end,
                                                  .startedAt = startedAt,
                                                  .cutShort = report.cutAtNulAfterLine.has_value()});
        // Every waiting download to the team database, when one is set; under
        // the lock as the history's step, so that no later download of the
        // account changes its rows on the way. Never throws.
        if (result.history.merged) result.team = pushToTeam(ctx.appDir, ctx.progress);
    }  // the network's folder is free again
    if (steps.stored) steps.stored(result);

    if (steps.exportTo) {
        try {
            exportReport(*steps.exportTo, {.table = ctx.table,
                                           .network = info,
                                           .regional = ctx.regional,
                                           .historyFile = ctx.appDir / kHistoryFile,
                                           .download = result.downloadId(),
                                           .periodStart = result.period.start,
                                           .periodEnd = result.period.end});
        } catch (const Cancelled&) { throw; } catch (const Error& e) {
            result.exportError = e.what();
            return result;
        }
    }
    if (steps.notice && result.history.merged) steps.notice(result);
    return result;
}

}  // namespace zelminor

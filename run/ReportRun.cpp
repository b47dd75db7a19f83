// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/ReportRun.h"

#include "account/AccountFile.h"
#include "report/FieldDate.h"

namespace zelminor {

RunResult runReport(ReportContext& ctx, Network network, const ReportInputs& inputs, PasswordProtection& protection,
                    bool keepHistory) {
    // Before anything happens: a name the account file could not hold.
    checkUserName(inputs.user);
    RunResult result;
    const std::int64_t startedAt =
        std::chrono::duration_cast<std::chrono::seconds>(ctx.now().time_since_epoch()).count();
    ctx.saveAccount = [&](Network n) { SaveAccount(ctx.appDir, n, {inputs.user, inputs.password}, protection); };
    ctx.afterReport = [&](const NetworkInfo& info, int importedRows) {
        result.reportDone = true;
        if (!keepHistory) return;
        // A report that runs until the download (Adcell's) ends today.
        const std::string end = info.periodEndsOnDownloadDay ? DateToFieldText(localToday(ctx.now())) : inputs.end;
        result.history = storeInHistory(ctx, {.network = info,
                                              .account = inputs.user,
                                              .importedRows = importedRows,
                                              .periodStart = inputs.start,
                                              .periodEnd = end,
                                              .startedAt = startedAt});
        if (result.history.merged) result.team = pushToTeam(ctx.appDir, ctx.progress);
    };
    ctx.cutAtNulAfterLine.reset();
    const NetworkInfo& info = networkInfo(network);
    info.loadReport(ctx, inputs, info);
    if (ctx.cutAtNulAfterLine)
        result.cutNotice = "Der Bericht enthielt ein NUL-Byte und wurde nach Zeile " +
                           std::to_string(*ctx.cutAtNulAfterLine) + " abgeschnitten.";
    return result;
}

}  // namespace zelminor

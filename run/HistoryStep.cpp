// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/HistoryStep.h"

#include <future>

#include "history/store/HistoryStore.h"
#include "history/merge/TransactionFields.h"

namespace zelminor {

namespace {

// Only a strict YYYY-MM-DD names a day of the period; anything else leaves
// it open, so that nothing is taken as gone on a guess.
std::optional<std::int32_t> periodDay(const std::string& text) { return parseIsoDay(text); }

std::string movedAsideNotice(const std::filesystem::path& aside) {
    return "Die Verlaufsdatenbank war beschädigt. Sie wurde als \"" + aside.filename().string() +
           "\" beiseitegelegt, und ein neuer Verlauf wurde begonnen.";
}

}  // namespace

HistoryOutcome storeInHistory(const ReportContext& ctx, const HistoryRequest& request) {
    HistoryOutcome outcome;
    const NetworkInfo& network = request.network;
    // The report's fingerprint is read from its file while the merge works,
    // once: a merge begun again on a new history asks for it a second time.
    const std::shared_future<std::string> sha =
        std::async(std::launch::async, [file = (ctx.appDir / network.csvFile).string()] {
            return fileSha256(file);
        }).share();
    try {
        HistoryStore store(ctx.appDir / kHistoryFile);
        MergeInput in{.network = network,
                      .account = request.account,
                      .table = ctx.table,
                      .firstRow = 1,
                      .endRow = std::max(1, request.importedRows - network.trailingNonTransactions),
                      .regional = ctx.regional,
                      .periodStart = periodDay(request.periodStart),
                      .periodEnd = periodDay(request.periodEnd),
                      .cutShort = request.cutShort,
                      .startedAt = isoLocalTime(request.startedAt),
                      .reportSha256 = [&sha] { return sha.get(); },
                      .progress = ctx.progress};
        try {
            outcome.merged = mergeReport(store.db(), in);
        } catch (const HistoryError& e) {
            if (!e.damaged()) throw;
            store.replaceDamaged();
            outcome.merged = mergeReport(store.db(), in);
        }
        if (store.movedAside()) outcome.notice = movedAsideNotice(*store.movedAside());
    } catch (const Cancelled&) { throw; } catch (const Error& e) {
        outcome.error = std::string("Der Bericht wurde gespeichert, aber nicht in den Verlauf übernommen. ") + e.what();
    } catch (const std::bad_alloc&) {
        outcome.error =
            "Der Bericht wurde gespeichert, aber nicht in den Verlauf übernommen. Zu wenig Arbeitsspeicher.";
    }
    return outcome;
}

}  // namespace zelminor

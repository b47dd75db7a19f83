// SPDX-License-Identifier: GPL-3.0-or-later
// history_bench --input REPORT --db PATH [--network awin]
//
// Removes PATH, loads REPORT (a stored Superclix report) into the table as
// the window does, and merges it into a new history at PATH as a run's last
// phase does; merges the same table again (nothing changed; given no SHA-256,
// so that the rows are walked as for a report that differs in its bytes
// only, where the same bytes would not be walked at all), then a copy of
// the report with 1 % of the statuses changed (written and loaded outside
// the timing); then times the analysis of one month of one network (every
// figure of the "Auswertung", median of five). Prints one
// line per figure and leaves the database at PATH.
// --network awin: REPORT is a stored Awin answer (JSON, as gen_awin.py writes
// it, a month from 2024-01-01), read as Awin's run reads it; its changed copy
// has 1 % of the table's statuses changed in place.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchMemory.h"
#include "bench/ReportCopies.h"
#include "history/analysis/Analysis.h"
#include "history/store/HistoryStore.h"
#include "history/merge/Merge.h"
#include "history/merge/TransactionFields.h"
#include "report/AwinJson.h"
#include "report/Import.h"

using namespace zelminor;
using namespace zelminor::bench;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

Network benchNetwork = Network::Superclix;

MergeResult merge(SqliteDb& db, const ResultTable& table) {
    const bool awin = benchNetwork == Network::Awin;
    MergeInput in{.network = networkInfo(benchNetwork),
                  .account = "bench",
                  .table = table,
                  .firstRow = 1,
                  .endRow = table.rowCount(),
                  .periodStart = awin ? daysFromCivil(2024, 1, 1) : daysFromCivil(2024, 3, 1),
                  .periodEnd = awin ? daysFromCivil(2024, 2, 3) : daysFromCivil(2024, 3, 31),
                  .startedAt = isoLocalTime(0),
                  .reportSha256 = {}};
    return mergeReport(db, in);
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path input, dbPath;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--input") input = argv[i + 1];
        else if (a == "--db") dbPath = argv[i + 1];
        else if (a == "--network" && std::string(argv[i + 1]) == "awin") benchNetwork = Network::Awin;
    }
    const bool awin = benchNetwork == Network::Awin;
    if (input.empty() || dbPath.empty()) {
        std::fprintf(stderr, "usage: %s --input REPORT --db PATH [--network awin]\n", argv[0]);
        return 2;
    }
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(dbPath.string() + suffix);
    const ImportShape shape = networkInfo(Network::Superclix).shape;

    ResultTable table;
    if (awin) importAwinFile(table, input, ",");
    else importReportFile(table, input, shape);
    HistoryStore store(dbPath);

    double mergePeak = 0;
    const auto timed = [&](const char* name, const ResultTable& t) {
        resetPeak();
        const double before = currentMiB();
        const auto start = std::chrono::steady_clock::now();
        const MergeResult r = merge(store.db(), t);
        std::printf("%s: %.3f\n", name, seconds(start));
        mergePeak = std::max(mergePeak, peakMiB() - before);
        std::fprintf(stderr, "  %s: +%.1f MiB, %lld rows, %lld new, %lld status, %lld gone\n", name, peakMiB() - before,
                     static_cast<long long>(r.rows), static_cast<long long>(r.counts.newCount),
                     static_cast<long long>(r.counts.statusCount), static_cast<long long>(r.counts.goneCount));
    };
    timed("first_merge_s", table);
    timed("unchanged_merge_s", table);

    if (awin) {
        for (int row = 1; row < table.rowCount(); row += 100)
            table.setCell(kAwinStatus, row, table.cell(kAwinStatus, row) == "offen" ? "freigegeben" : "offen");
    } else {
        const std::filesystem::path changed = dbPath.string() + ".changed.csv";
        writeWithStatusesChanged(input, changed);
        {
            ResultTable none;
            std::swap(table, none);
        }
        importReportFile(table, changed, shape);
        std::filesystem::remove(changed);
    }
    timed("changed_merge_s", table);

    store.db().exec("PRAGMA wal_checkpoint(TRUNCATE)");

    // Every figure of the "Auswertung" for one network and the month of the
    // report, five times, as the tab asks for them: through its cache, which
    // reads the history's rows at the first call, and with its 1 000 sub-ids.
    AnalysisQuery query{.network = std::string(networkInfo(benchNetwork).key),
                        .account = std::nullopt,
                        .fromDay = awin ? daysFromCivil(2024, 1, 1) : daysFromCivil(2024, 3, 1),
                        .toDay = awin ? daysFromCivil(2024, 1, 31) : daysFromCivil(2024, 3, 31),
                        .granularity = Granularity::Day,
                        .subIdLimit = 1000};
    std::vector<double> ms;
    Analysis analysis;
    AnalysisCache cache;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        analysis = cache.analyse(dbPath, query);
        ms.push_back(seconds(start) * 1000);
    }
    const double firstMs = ms.front();
    // The export's case: every sub-id, the rows read for the call.
    query.subIdLimit = SIZE_MAX;
    const auto uncachedStart = std::chrono::steady_clock::now();
    const std::size_t allSubIds = analyse(dbPath, query).subIds.size();
    const double uncachedMs = seconds(uncachedStart) * 1000;
    std::sort(ms.begin(), ms.end());
    std::fprintf(stderr, "  analysis: %lld transactions, %zu buckets, %zu programmes, %zu sub-ids\n",
                 static_cast<long long>(analysis.current.transactions), analysis.buckets.size(),
                 analysis.programs.size(), allSubIds);
    std::printf("db_bytes: %llu\n", static_cast<unsigned long long>(std::filesystem::file_size(dbPath)));
    std::printf("merge_rss_delta_mib: %.1f\n", mergePeak);
    std::printf("analysis_ms: %.1f\n", ms[2]);
    std::printf("analysis_first_ms: %.1f\n", firstMs);
    std::printf("analysis_all_sub_ids_uncached_ms: %.1f\n", uncachedMs);
    return 0;
}

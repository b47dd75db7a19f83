// SPDX-License-Identifier: GPL-3.0-or-later
// team_bench --input REPORT --server CONNSTRING
//
// Makes its own schema `zelminor` in the database it is given (dropping an
// earlier one), merges REPORT (a stored Superclix report) into a new history
// in a temporary data folder outside the timings, and times its push to the
// server; then the same report again, and a copy with 1 % of the statuses
// changed, each merged untimed and pushed timed; then the "Auswertung"'s
// first read from the server: the team's live transactions into memory in
// the local rows' column form (COPY … TO STDOUT, one connection) and every
// figure of one month. Beside it, in the same run, psql's
// \copy of the same transactions as CSV into a table of the same columns
// and keys, and a \copy … TO of the same rows. Prints one line per figure.
#include <libpq-fe.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/ReportCopies.h"
#include "history/analysis/Analysis.h"
#include "history/store/HistoryStore.h"
#include "history/merge/Merge.h"
#include "history/merge/TransactionFields.h"
#include "report/Import.h"
#include "team/PgConnection.h"
#include "team/TeamDatabase.h"
#include "team/TeamRows.h"

using namespace zelminor;
using namespace zelminor::bench;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string shellWord(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

void merge(const std::filesystem::path& dir, const std::filesystem::path& report) {
    ResultTable table;
    importReportFile(table, report, networkInfo(Network::Superclix).shape);
    const std::string sha = fileSha256(report.string());
    HistoryStore store(dir / kHistoryFile);
    MergeInput in{.network = networkInfo(Network::Superclix),
                  .account = "bench",
                  .table = table,
                  .firstRow = 1,
                  .endRow = table.rowCount(),
                  .periodStart = daysFromCivil(2024, 3, 1),
                  .periodEnd = daysFromCivil(2024, 3, 31),
                  .startedAt = isoLocalTime(std::time(nullptr)),
                  .reportSha256 = [sha] { return sha; }};
    const MergeResult r = mergeReport(store.db(), in);
    std::fprintf(stderr, "  merged: %lld rows, %lld new, %lld status\n", static_cast<long long>(r.rows),
                 static_cast<long long>(r.counts.newCount), static_cast<long long>(r.counts.statusCount));
}

double timedPush(const std::filesystem::path& dir, const std::string& server) {
    const auto start = std::chrono::steady_clock::now();
    const TeamOutcome r = pushToTeam(dir, server);
    const double s = seconds(start);
    if (r.pushed != 1 || !r.message.empty()) {
        std::fprintf(stderr, "push failed: %s\n", r.message.c_str());
        std::exit(1);
    }
    return s;
}

constexpr const char* kColumns =
    "network, account, number, status, report_status, commission_cents, revenue_cents, date, program, sub_id, "
    "first_download, last_download, last_changed_download, gone_download, key";

// The "Auswertung"'s first read from the server: the team's rows into
// memory, then every figure of one month of the network.
double firstRead(const std::string& server, long long& rows) {
    const auto start = std::chrono::steady_clock::now();
    const AnalysisRows read = readTeamRows(server);
    const Analysis a = analyse(read, {.network = std::string("superclix"),
                                      .account = std::nullopt,
                                      .fromDay = daysFromCivil(2024, 3, 1),
                                      .toDay = daysFromCivil(2024, 3, 31),
                                      .granularity = Granularity::Day,
                                      .subIdLimit = 1000});
    rows = static_cast<long long>(read.size());
    std::fprintf(stderr, "  analysis: %lld transactions in the month\n",
                 static_cast<long long>(a.current.transactions));
    return seconds(start);
}

double timedShell(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path input;
    std::string server;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--input") input = argv[i + 1];
        else if (a == "--server") server = argv[i + 1];
    }
    if (input.empty() || server.empty()) {
        std::fprintf(stderr, "usage: %s --input REPORT --server CONNSTRING\n", argv[0]);
        return 2;
    }
    {
        PgConnection db(server);
        db.exec("DROP SCHEMA IF EXISTS zelminor CASCADE");
        db.exec("DROP TABLE IF EXISTS public.zelminor_bench_copy");
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "team-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const std::filesystem::path dir = pattern;
    std::filesystem::create_directories(dir / "reporting");
    prepareTeamServer(server);

    merge(dir, input);
    std::printf("first_push_s: %.3f\n", timedPush(dir, server));
    merge(dir, input);
    std::printf("unchanged_push_s: %.3f\n", timedPush(dir, server));
    const std::filesystem::path changed = dir / "changed.csv";
    writeWithStatusesChanged(input, changed);
    merge(dir, changed);
    std::filesystem::remove(changed);
    std::printf("changed_push_s: %.3f\n", timedPush(dir, server));
    long long rows = 0;
    std::printf("first_read_s: %.3f\n", firstRead(server, rows));
    {
        PgConnection db(server);
        const PgResult r = db.query("SELECT count(*) FROM zelminor.transactions_current WHERE gone_download IS NULL");
        std::printf("server_transactions: %s\n", r.text(0, 0).c_str());
    }
    std::fprintf(stderr, "  read: %lld rows\n", rows);

    // The same transactions through psql's \copy, beside it.
    const std::filesystem::path csv = dir / "transactions.csv", out = dir / "out.csv";
    const std::string history = (dir / kHistoryFile).string();
    if (std::system(("sqlite3 -csv " + shellWord(history) + " " +
                     shellWord(std::string("SELECT ") + kColumns + " FROM transactions_current") + " > " +
                     shellWord(csv.string()))
                        .c_str()) != 0)
        return 1;
    {
        PgConnection db(server);
        db.exec("CREATE TABLE public.zelminor_bench_copy(network text NOT NULL, account text NOT NULL, number text NOT "
                "NULL, status text NOT NULL, report_status text, commission_cents bigint, revenue_cents bigint, date "
                "date, program text, sub_id text, first_download bigint, last_download bigint, last_changed_download "
                "bigint, gone_download bigint, key text NOT NULL, PRIMARY KEY(network, account, key))");
    }
    const std::string psql = "psql -X -q " + shellWord(server) + " -c ";
    const double copyIn = timedShell(psql +
                                     shellWord("\\copy public.zelminor_bench_copy FROM '" + csv.string() + "' CSV"));
    const double copyOut = timedShell(
        psql + shellWord("\\copy (SELECT network, account, status, commission_cents, revenue_cents, date, program, "
                         "sub_id FROM public.zelminor_bench_copy WHERE gone_download IS NULL) TO '" +
                         out.string() + "' CSV"));
    std::printf("copy_in_s: %.3f\n", copyIn);
    std::printf("copy_out_s: %.3f\n", copyOut);
    {
        PgConnection db(server);
        db.exec("DROP TABLE public.zelminor_bench_copy");
    }
    std::filesystem::remove_all(dir);
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The team tests' one PostgreSQL server (started once for the test
// program), a database per test, and data folders as computers whose
// histories get reports merged into them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "history/store/HistoryStore.h"
#include "history/merge/Merge.h"
#include "history/merge/TransactionFields.h"
#include "team/TeamDatabase.h"
#include "tests/support/CurrencyTable.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/ReportTable.h"
#include "tests/support/SqliteShell.h"

namespace zelminor::test {

// Lets tests push the local histories of simulated computers to a real PostgreSQL server and read
// both sides back as lists of strings. PostgresEnvironment fills gServer before the first test,
// and each TeamTest creates its own database there. Computer turns text lines into a report table,
// merges it into the history in its folder and then sets the finish time through the sqlite3
// shell. push() hands that folder and the test's connection string to pushToTeam, after which
// psql() and Computer::shell() give the rows to compare.
inline PostgresServer* gServer = nullptr;

class PostgresEnvironment : public ::testing::Environment {
public:
    void SetUp() override { gServer = new PostgresServer(); }
    void TearDown() override {
        delete gServer;
        gServer = nullptr;
    }
};

// Twelve columns, each closed by a semicolon; line() must write its fields in this order, the last
// three empty.
inline const std::string kHeader =
    "Nummer;Status;Datum;Uhrzeit;Provision;Umsatz;Programm;Programm-ID;SubID;Klickdatum;Bestelldatum;Bemerkung;";

// "1001;offen;2024-03-05;10:00;12,50;100,00;Shop;1;sub1;;;;"
inline std::string line(const std::string& number, const std::string& status, const std::string& commission,
                        const std::string& date = "2024-03-05") {
    return number + ";" + status + ";" + date + ";10:00;" + commission + ";100,00;Shop;1;sub1;;;;";
}

// A data folder with its history: one computer of the team.
class Computer {
public:
    // A Superclix download of the account, its finish time set as given.
    std::int64_t download(const std::vector<std::string>& lines, const std::string& finishedAt,
                          const std::string& account = "konto") {
        std::string bytes = kHeader + "\r\n";
        for (const std::string& l : lines) bytes += l + "\r\n";
        const ResultTable table = importedReport(dir.path(), Network::Superclix, bytes);
        const NetworkInfo& info = networkInfo(Network::Superclix);
        std::int64_t id = 0;
        {
            // The store lives only in this block, so it is destroyed before the shell updates the
            // same file.
            HistoryStore store(history());
            // Row 0 is the header, and endRow leaves out the network's closing lines that are no
            // transactions. The comma is the decimal sign, as in "12,50".
            MergeInput in{.network = info,
                          .account = account,
                          .table = table,
                          .firstRow = 1,
                          .endRow = table.rowCount() - info.trailingNonTransactions,
                          .regional = RegionalSettings{","},
                          .periodStart = parseDay("2024-03-01"),
                          .periodEnd = parseDay("2024-03-31"),
                          .startedAt = finishedAt,
                          .reportSha256 = [] { return std::string(); }};
            id = mergeReport(store.db(), in).downloadId;
        }
        // The merge input carries only a start time. Tests that depend on which download finished
        // later need a fixed finish time, so it is written over the merge's result.
        shell("UPDATE downloads SET finished_at = '" + finishedAt + "' WHERE id = " + std::to_string(id));
        return id;
    }

    // A download of a network that names each row's currency and says what is paid.
    std::int64_t downloadCurrencies(const std::vector<CurrencyLine>& lines, const std::string& finishedAt,
                                    const std::string& account = "konto") {
        const ResultTable table = currencyTable(lines);
        std::int64_t id = 0;
        {
            HistoryStore store(history());
            // Unlike in download(), no closing lines are cut off: the table ends with its last
            // transaction.
            MergeInput in{.network = currencyNetwork(),
                          .account = account,
                          .table = table,
                          .firstRow = 1,
                          .endRow = table.rowCount(),
                          .regional = RegionalSettings{","},
                          .periodStart = parseDay("2024-03-01"),
                          .periodEnd = parseDay("2024-03-31"),
                          .startedAt = finishedAt,
                          .reportSha256 = [] { return std::string(); }};
            id = mergeReport(store.db(), in).downloadId;
        }
        shell("UPDATE downloads SET finished_at = '" + finishedAt + "' WHERE id = " + std::to_string(id));
        return id;
    }

    std::filesystem::path history() const { return dir / kHistoryFile; }
    std::vector<std::string> shell(const std::string& sql) const { return sqliteShell(history(), sql); }
    TempDir dir;
};

class TeamTest : public ::testing::Test {
protected:
    TeamTest() {
        // Shared by all tests of the process, so with process id 4711 the databases are
        // team_4711_0, team_4711_1 and so on. The process id keeps two test programs apart.
        static std::atomic<int> serial{0};
        database = "team_" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
        gServer->createDatabase(database);
    }

    std::string conninfo() const { return gServer->conninfo(database); }
    TeamOutcome push(const Computer& c, const ProgressObserver& progress = {}) const {
        return pushToTeam(c.dir.path(), conninfo(), progress);
    }
    std::vector<std::string> psql(const std::string& sql) const { return gServer->psql(database, sql); }
    // The count comes back as text, so tests compare with "4", not 4; "(none)" stands for a query
    // without rows.
    std::string count(const std::string& table) const {
        const auto rows = psql("SELECT count(*) FROM zelminor." + table);
        return rows.empty() ? "(none)" : rows.front();
    }

    std::string database;
};

// Takes a copy and keeps duplicates, so two queries without ORDER BY compare equal only if each
// row occurs equally often in both.
inline std::vector<std::string> sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace zelminor::test

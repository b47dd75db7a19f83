// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reports merged into a real history file in a temporary folder, read back
// through the sqlite3 shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/store/HistoryStore.h"
#include "history/merge/Merge.h"
#include "history/merge/TransactionFields.h"
#include "tests/support/ReportTable.h"
#include "tests/support/SqliteShell.h"

namespace zelminor::test {

// Field layouts of the two networks' reports in these tests.
inline const std::string kSuperclixHeader =
    "Nummer;Status;Datum;Uhrzeit;Provision;Umsatz;Programm;Programm-ID;SubID;Klickdatum;Bestelldatum;Bemerkung;";
// Revenue stands before commission here and after it in the Superclix layout, so a line written
// for one network puts its amounts in the wrong columns of the other.
inline const std::string kAdcellHeader = "ID;Datum;Programm;Status;Klicks;Views;Leads;Sales;Umsatz;Provision;SubID;";

// "1001;offen;2024-03-05;10:00;12,50;125,00;Shop;1;sub1;;;;"
inline std::string superclixLine(const std::string& number, const std::string& status, const std::string& date,
                                 const std::string& commission, const std::string& program = "Shop") {
    // Time, revenue and sub-id are fixed, so two lines for the same number differ just in what the
    // caller passes, and a merge finds no other change.
    return number + ";" + status + ";" + date + ";10:00;" + commission + ";100,00;" + program + ";1;sub1;;;;";
}

struct Download {
    std::vector<std::string> lines;  // without the header (Adcell: without the totals line)
    std::string periodStart = "2024-03-01", periodEnd = "2024-03-31";
    std::string decimalSeparator = ",";
    std::string sha256 = {};  // empty: the bytes' own
};

// GoogleTest builds a new fixture object for each test, so each has its own folder and starts
// without a history.
class HistoryTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir / "reporting" / "history.sqlite"; }

    // Builds the report as CSV text, imports it into a table and merges that. The store lives only
    // for this call, so its connection is closed again before shell() looks at the file.
    MergeResult merge(Network network, const Download& d, const std::string& account = "konto",
                      ProgressObserver progress = {}) {
        std::string bytes = (network == Network::Superclix ? kSuperclixHeader : kAdcellHeader) + "\r\n";
        for (const std::string& l : d.lines) bytes += l + "\r\n";
        // The totals line closes an Adcell report. It is in the table but is no transaction, which
        // is why endRow below subtracts trailingNonTransactions.
        if (network == Network::Adcell) bytes += "Gesamt;;;;0;0;0;0;0,00;0,00;;\r\n";
        const ResultTable table = importedReport(dir.path(), network, bytes);
        std::string sha256 = d.sha256;
        // Without a given digest the bytes go to a file of their own to be hashed, so equal
        // reports get equal digests.
        if (sha256.empty()) {
            const std::filesystem::path raw = dir / "raw-report.csv";
            writeBytes(raw, bytes);
            sha256 = fileSha256(raw.string());
        }
        const NetworkInfo& info = networkInfo(network);
        HistoryStore store(file());
        // Row 0 is the header, so the transactions begin at row 1; endRow is the first row no
        // longer merged.
        MergeInput in{.network = info,
                      .account = account,
                      .table = table,
                      .firstRow = 1,
                      .endRow = table.rowCount() - info.trailingNonTransactions,
                      .regional = RegionalSettings{d.decimalSeparator},
                      .periodStart = parseDay(d.periodStart),
                      .periodEnd = parseDay(d.periodEnd),
                      .startedAt = isoLocalTime(1709283600),
                      .reportSha256 = [sha256] { return sha256; },
                      .progress = std::move(progress)};
        return mergeReport(store.db(), in);
    }

    std::vector<std::string> shell(const std::string& sql) const { return sqliteShell(file(), sql); }

    // The changes the latest download found, as the public view has them.
    std::vector<std::string> latestChanges() const {
        // The highest id marks the latest download. The start time could not, because merge()
        // gives the same one to each download.
        return shell(
            "SELECT kind, number, old_status, new_status, old_commission_cents, new_commission_cents FROM changes "
            "WHERE download_id = (SELECT max(id) FROM downloads) ORDER BY number, kind");
    }

    TempDir dir;
};

}  // namespace zelminor::test

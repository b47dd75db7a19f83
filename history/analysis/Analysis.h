// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The history's analysis (history/analysis/), the figures of the "Auswertung"
// over the history: key figures of a period beside those of the period of the
// same length before it, commission per day, week or month by status with the
// revenue, tables per programme and per sub-id, and open commission by age.
// Integer cents throughout; the window only draws them.
//
// Others include this header and AnalysisRows.h (the rows as a handle) only:
// the columns and their memory (AnalysisColumns.h, MappedColumn.h,
// NarrowColumn.h) are the part's own. It reads the file through
// history/store/ and days and status codes from history/merge/'s
// TransactionFields.h; below those, report/ and text/.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "history/analysis/AnalysisRows.h"

namespace zelminor {

enum class Granularity { Day, Week, Month };

struct AnalysisQuery {
    std::optional<std::string> network;   // "superclix", "adcell"; none: both
    std::optional<std::string> account;   // none: every account of the network(s)
    std::int32_t fromDay = 0, toDay = 0;  // the period, days since 1970-01-01, both included
    Granularity granularity = Granularity::Day;
    // The sub-ids with the most commission that the analysis lists; the
    // rest are only counted (a history may have as many as transactions).
    std::size_t subIdLimit = SIZE_MAX;
    // Every figure is of one currency's transactions: amounts of different
    // currencies are never added.
    std::string currency = "EUR";
};

struct Figures {
    std::int64_t transactions = 0;
    std::int64_t commission = 0;  // all statuses
    std::int64_t approved = 0, open = 0, cancelled = 0;
    std::int64_t revenue = 0;
    std::int64_t approvedUnpaid = 0;  // approved, and reported as not paid yet
    // Cancelled commission over all commission, 0 without commission.
    double cancelRate() const {
        return commission ? static_cast<double>(cancelled) / static_cast<double>(commission) : 0;
    }
    friend bool operator==(const Figures&, const Figures&) = default;
};

struct Bucket {
    std::int32_t firstDay = 0;  // the bucket's first day (a Monday for weeks, the 1st for months)
    std::string label;          // "05.03.2024", "KW 10/2024", "03/2024"
    Figures figures;
};

struct GroupRow {
    std::string name;  // programme or sub-id; "" stands for none
    Figures figures, previous;
};

struct AgeBucket {
    const char* label;  // "0–30 Tage" ...
    std::int64_t count = 0, cents = 0;
};

struct Analysis {
    Figures current, previous;  // the period and the one of the same length before it
    std::int32_t previousFrom = 0, previousTo = 0;
    std::vector<Bucket> buckets;     // every bucket of the period, empty ones too, in order
    Figures undated;                 // "ohne Datum": transactions of the selection without a date
    std::vector<GroupRow> programs;  // by commission, largest first
    std::vector<GroupRow> subIds;    // by commission, largest first, at most query.subIdLimit
    std::size_t subIdsLeftOut = 0;   // those beyond the limit
    AgeBucket ages[4] = {{"0–30 Tage"}, {"31–60 Tage"}, {"61–90 Tage"}, {"über 90 Tage"}};
    std::string currency = "EUR";         // the query's
    std::vector<std::string> currencies;  // the history's, "EUR" first
    bool paymentReported = false;         // some of the selection's transactions say whether they are paid
};

// The figures of the query over the history file's transactions, read for
// this call. Throws HistoryError.
Analysis analyse(const std::filesystem::path& historyFile, const AnalysisQuery& query);
// The same over rows read before.
Analysis analyse(const AnalysisRows& rows, const AnalysisQuery& query);

// Keeps the rows of the last file it read, and reads them again only after
// the history has changed (a new download, another file in its place): the
// tab asks for figures on every change of a control.
class AnalysisCache {
public:
    Analysis analyse(const std::filesystem::path& historyFile, const AnalysisQuery& query);
    void forget() { rows_.reset(); }

private:
    std::filesystem::path file_;
    std::optional<AnalysisRows> rows_;
};

// The granularity the period's length suggests: days up to 31 days, weeks up
// to about half a year, months beyond.
Granularity granularityFor(std::int32_t fromDay, std::int32_t toDay);

// The first and last day with a date in the selection (for "Gesamter Verlauf").
std::optional<std::pair<std::int32_t, std::int32_t>> datedSpan(const std::filesystem::path& historyFile,
                                                               const AnalysisQuery& query);

// The accounts the history has for the network (none: both), most recent first.
std::vector<std::string> historyAccounts(const std::filesystem::path& historyFile,
                                         const std::optional<std::string>& network);

// The same two over rows read before (the team's). Rows know no download
// times: their accounts come by name.
std::optional<std::pair<std::int32_t, std::int32_t>> datedSpan(const AnalysisRows& rows, const AnalysisQuery& query);
std::vector<std::string> rowAccounts(const AnalysisRows& rows, const std::optional<std::string>& network);

// The bucket of a day: its first day and its label.
Bucket bucketOf(std::int32_t day, Granularity granularity);

}  // namespace zelminor

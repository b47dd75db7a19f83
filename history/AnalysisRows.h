// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The history's live transactions (gone ones left out), column by column in
// memory, for the analysis: read once, they are added up for any period,
// network, account and granularity in a few milliseconds, where SQLite
// needs most of a second to step through a million rows. About 26 bytes a
// transaction; sub-ids are stored once each, and a sub-id's rows come
// together.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelminor {

class SqliteDb;

class AnalysisRows {
public:
    static constexpr std::int32_t kNoDay = INT32_MIN;

    // Reads the file with one read-only connection per core, each over its
    // share of the ids. No file: no rows. Throws HistoryError.
    static AnalysisRows read(const std::filesystem::path& historyFile);

    std::size_t size() const { return day.size(); }
    std::int64_t commission(std::size_t row) const { return amount(commission_, wideCommission_, row); }
    std::int64_t revenue(std::size_t row) const { return amount(revenue_, wideRevenue_, row); }
    std::string_view subIdName(std::uint32_t subId) const {
        const std::uint32_t begin = subId == 0 ? 0 : subIdEnds_[subId - 1];
        return std::string_view(subIdText_).substr(begin, subIdEnds_[subId] - begin);
    }
    std::size_t subIdCount() const { return subIdEnds_.size(); }

    struct Account {
        std::string network, account;
    };

    // One entry per transaction, those of a sub-id together.
    std::vector<std::int32_t> day;          // days since 1970-01-01, or kNoDay
    std::vector<std::uint8_t> status;       // StatusCode
    std::vector<std::uint32_t> account;     // accounts.id
    std::vector<std::uint32_t> program;     // programs.id, 0 for none
    std::vector<std::uint32_t> subId;       // index for subIdName; "" (none) is one of them
    std::vector<std::uint32_t> subIdStart;  // the first row of each sub-id, and one past the last
    std::vector<Account> accounts;          // by accounts.id; unused ids empty
    std::vector<std::string> programs;      // by programs.id; [0] ""

    // What the rows were read from: a later download, or another file in
    // its place, changes it.
    struct Stamp {
        std::uintmax_t device = 0, inode = 0;
        std::int64_t lastDownload = 0, downloads = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    // The file's stamp now; nullopt when there is no history.
    static std::optional<Stamp> stampOf(const std::filesystem::path& historyFile);
    Stamp stamp;

private:
    friend struct RowsReader;
    // Amounts beyond ±21 million euros are rare: they are kept aside.
    static constexpr std::int32_t kWide = INT32_MIN;
    static std::int64_t amount(const std::vector<std::int32_t>& narrow,
                               const std::unordered_map<std::uint32_t, std::int64_t>& wide, std::size_t row) {
        const std::int32_t v = narrow[row];
        return v != kWide ? v : wide.at(static_cast<std::uint32_t>(row));
    }
    void addAmounts(std::int64_t commission, std::int64_t revenue);

    std::vector<std::int32_t> commission_, revenue_;  // cents; NULL reads 0
    std::unordered_map<std::uint32_t, std::int64_t> wideCommission_, wideRevenue_;
    std::string subIdText_;                 // every sub-id's text, one after the other
    std::vector<std::uint32_t> subIdEnds_;  // where each ends in subIdText_
};

}  // namespace zelminor

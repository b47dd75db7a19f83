// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The history's live transactions, read once for the analysis and added up
// for any period after: a handle, whose columns (mapped from the system,
// narrowed) only the analysis' own files see (AnalysisColumns.h).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelminor {

class AnalysisColumns;

class AnalysisRows {
public:
    AnalysisRows();  // no rows
    AnalysisRows(AnalysisRows&&) noexcept;
    AnalysisRows& operator=(AnalysisRows&&) noexcept;
    ~AnalysisRows();

    // Reads the file with one read-only connection per core, each over its
    // share of the ids. No file: no rows. Throws HistoryError.
    static AnalysisRows read(const std::filesystem::path& historyFile);

    std::size_t size() const;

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

    const AnalysisColumns& columns() const { return *columns_; }
    AnalysisColumns& columns() { return *columns_; }

private:
    std::unique_ptr<AnalysisColumns> columns_;
};

// Rows from another source (the team database), one transaction at a time,
// grouped by sub-id at the end as read() groups them.
class AnalysisRowsBuilder {
public:
    AnalysisRowsBuilder();
    ~AnalysisRowsBuilder();
    AnalysisRowsBuilder(const AnalysisRowsBuilder&) = delete;
    AnalysisRowsBuilder& operator=(const AnalysisRowsBuilder&) = delete;

    // The index of an account or a programme ("" is none), new ones numbered on.
    std::uint16_t account(const std::string& network, const std::string& account);
    std::uint16_t program(std::string_view name);
    // A live transaction: its day (days since 1970-01-01) if it has one,
    // amounts NULL as 0, its currency ("" for euros) and whether it is paid
    // where the network says.
    void add(std::optional<std::int32_t> day, std::uint8_t status, std::int64_t commission, std::int64_t revenue,
             std::uint16_t program, std::string_view subId, std::uint16_t account, std::string_view currency = {},
             std::optional<bool> paid = std::nullopt);
    AnalysisRows finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zelminor

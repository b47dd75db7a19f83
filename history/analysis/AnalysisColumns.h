// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Private to the analysis (its .cpp files and tests): the columns behind an
// AnalysisRows. The history's live transactions (gone ones left out), column
// by column in memory: read once, they are added up for any period, network,
// account and granularity in a few dozen milliseconds, where SQLite needs
// most of a second to step through a million rows. About 23 bytes a
// transaction and each sub-id's text once; a sub-id's rows come together.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/analysis/MappedColumn.h"
#include "history/analysis/NarrowColumn.h"

namespace zelminor {

class AnalysisColumns {
public:
    static constexpr std::int32_t kNoDay = INT32_MIN;

    std::size_t size() const { return day.size(); }
    std::int64_t commission(std::size_t row) const { return commission_[row]; }
    std::int64_t revenue(std::size_t row) const { return revenue_[row]; }
    std::string_view subIdName(std::uint32_t subId) const {
        const std::uint32_t begin = subId == 0 ? 0 : subIdEnds_[subId - 1];
        return std::string_view(subIdText_).substr(begin, subIdEnds_[subId] - begin);
    }
    std::size_t subIdCount() const { return subIdEnds_.size(); }

    struct Account {
        std::string network, account;
    };

    // One entry per transaction, those of a sub-id together.
    MappedColumn<std::int32_t> day;          // days since 1970-01-01, or kNoDay
    MappedColumn<std::uint8_t> status;       // StatusCode
    NarrowColumn<std::uint16_t> account;     // accounts.id
    NarrowColumn<std::uint16_t> program;     // programs.id, 0 for none
    MappedColumn<std::uint32_t> subId;       // index for subIdName; "" (none) is one of them
    MappedColumn<std::uint32_t> subIdStart;  // the first row of each sub-id, and one past the last
    MappedColumn<std::uint8_t> currency;     // index into currencies
    MappedColumn<std::uint8_t> paid;         // kPaidUnknown, kNotPaid, kPaid
    std::vector<std::string> currencies;     // [0] "EUR", the others as met
    bool paymentKnown = false;               // some row says whether it is paid
    static constexpr std::uint8_t kPaidUnknown = 0, kNotPaid = 1, kPaid = 2;
    std::vector<Account> accounts;      // by accounts.id; unused ids empty
    std::vector<std::string> programs;  // by programs.id; [0] ""

private:
    friend class AnalysisRows;
    friend struct RowsReader;
    friend class AnalysisRowsBuilder;
    NarrowColumn<std::int32_t> commission_, revenue_;  // cents; NULL reads 0
    std::string subIdText_;                            // every sub-id's text, one after the other
    std::vector<std::uint32_t> subIdEnds_;             // where each ends in subIdText_
};

}  // namespace zelminor

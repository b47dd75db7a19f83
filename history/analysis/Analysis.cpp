// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/analysis/Analysis.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "history/analysis/AnalysisColumns.h"
#include "history/analysis/AnalysisRows.h"
#include "history/store/HistoryStore.h"
#include "history/merge/TransactionFields.h"

namespace zelminor {

namespace {

// Adds up a history's transactions into the figures of a period, of the equally long period before
// it, and of its time buckets, programmes, sub-ids and open commission by age. The analyse that
// takes rows does the work: one pass over the columns fills everything but the sub-id table, and a
// second covers only the sub-ids TopSubIds kept. The path versions obtain rows first, through
// AnalysisCache only when path or stamp has changed. Spans and account lists come either straight
// from the database or from rows already read.
void bindSelection(Statement& s, const AnalysisQuery& q, int networkIndex, int accountIndex) {
    if (q.network) s.bind(networkIndex, *q.network);
    if (q.account) s.bind(accountIndex, *q.account);
}

// Commission counts in the total whatever the status, and approvedUnpaid is a part of approved,
// not a further share. An approved, unpaid row of 500 cents raises commission, approved and
// approvedUnpaid by 500 each.
void add(Figures& f, int status, std::int64_t commission, std::int64_t revenue,
         std::uint8_t paid = AnalysisColumns::kPaidUnknown) {
    ++f.transactions;
    f.commission += commission;
    f.revenue += revenue;
    if (status == kApproved) f.approved += commission;
    if (status == kApproved && paid == AnalysisColumns::kNotPaid) f.approvedUnpaid += commission;
    else if (status == kOpen) f.open += commission;
    else if (status == kCancelled) f.cancelled += commission;
}

// The remainder of a negative day is negative in C++, so 7 is added before the shift: day -1 gives
// (-1 + 7 + 3) % 7 = 2, a Wednesday.
int weekday(std::int32_t day) { return ((day % 7) + 7 + 3) % 7; }  // Monday 0; 1970-01-01 was a Thursday
std::int32_t mondayOf(std::int32_t day) { return day - weekday(day); }
// Months counted without a break at the new year, so that indexes can be subtracted: December 2023
// is 24287, January 2024 is 24288.
int monthIndex(std::int32_t day) {
    int y, m, d;
    civilFromDays(day, y, m, d);
    return y * 12 + (m - 1);
}

// The period's buckets, and which one a day falls in.
class Buckets {
public:
    // Steps from one bucket's start to the next, so each is listed once and in the order indexOf
    // counts. The first may begin before the period, as a week does when the period starts on a
    // Wednesday; from after to lists none.
    Buckets(std::int32_t from, std::int32_t to, Granularity g) : from_(from), granularity_(g) {
        for (std::int32_t day = from; day <= to;) {
            list.push_back(bucketOf(day, g));
            day = next(day);
        }
    }
    // The position in list of a day within the period; days outside it have no valid index. By
    // week from day 6, day 12 gives (11 - 4) / 7 = 1.
    int indexOf(std::int32_t day) const {
        switch (granularity_) {
        case Granularity::Day: return day - from_;
        case Granularity::Week: return (mondayOf(day) - mondayOf(from_)) / 7;
        case Granularity::Month: return monthIndex(day) - monthIndex(from_);
        }
        return 0;
    }
    std::vector<Bucket> list;

private:
    // Goes to the start of the following bucket, not a fixed length on: from a Wednesday to the
    // next Monday, from 15 March to 1 April. A fixed step could skip a short last bucket.
    std::int32_t next(std::int32_t day) const {
        switch (granularity_) {
        case Granularity::Day: return day + 1;
        case Granularity::Week: return mondayOf(day) + 7;
        case Granularity::Month: {
            int y, m, d;
            civilFromDays(day, y, m, d);
            return m == 12 ? daysFromCivil(y + 1, 1, 1) : daysFromCivil(y, m + 1, 1);
        }
        }
        return day + 1;
    }
    std::int32_t from_;
    Granularity granularity_;
};

}  // namespace

Bucket bucketOf(std::int32_t day, Granularity g) {
    int y, m, d;
    char label[32];
    switch (g) {
    case Granularity::Day:
        civilFromDays(day, y, m, d);
        std::snprintf(label, sizeof label, "%02d.%02d.%04d", d, m, y);
        return {day, label, {}};
    case Granularity::Week: {
        const std::int32_t monday = mondayOf(day);
        // The ISO week belongs to the year of its Thursday.
        const std::int32_t thursday = monday + 3;
        civilFromDays(thursday, y, m, d);
        // Monday 30 December 2024 has its Thursday on 2 January 2025, so 1 / 7 + 1 makes it KW
        // 01/2025.
        const int week = (thursday - daysFromCivil(y, 1, 1)) / 7 + 1;
        std::snprintf(label, sizeof label, "KW %02d/%04d", week, y);
        return {monday, label, {}};
    }
    case Granularity::Month:
        civilFromDays(day, y, m, d);
        std::snprintf(label, sizeof label, "%02d/%04d", m, y);
        return {daysFromCivil(y, m, 1), label, {}};
    }
    return {};
}

Granularity granularityFor(std::int32_t fromDay, std::int32_t toDay) {
    // Both ends belong to the period, hence the 1: 1 to 31 March is 31 days and still shown by
    // day, 190 days go by week, 191 by month.
    const std::int32_t days = toDay - fromDay + 1;
    return days <= 31 ? Granularity::Day : days <= 190 ? Granularity::Week : Granularity::Month;
}

namespace {

// Which accounts.id the query selects.
std::vector<char> selectedAccounts(const AnalysisColumns& rows, const AnalysisQuery& query) {
    std::vector<char> selected(rows.accounts.size(), 0);
    for (std::size_t id = 0; id < rows.accounts.size(); ++id) {
        const AnalysisColumns::Account& a = rows.accounts[id];
        // An unused id has an empty network and stays unselected even when the query names neither
        // network nor account.
        selected[id] = !a.network.empty() && (!query.network || a.network == *query.network) &&
                       (!query.account || a.account == *query.account);
    }
    return selected;
}

// The sub-ids met, by their commission in the period, largest first; equal
// ones by the hash of their text, which is as stable as the text and
// cheaper to compare. At most `limit` are kept, the worst of them on top of
// a heap, so that a history of many sub-ids needs no list of them all.
class TopSubIds {
public:
    // With room for every sub-id nothing can be dropped, so the heap is skipped and take sorts
    // once.
    TopSubIds(std::size_t limit, std::size_t subIds) : limit_(limit), bounded_(limit < subIds) {}

    // Better keys compare as smaller, so the heap's front is the worst one kept. With a limit of
    // 2, commissions 500, 300, 400 leave 500 and 400. A limit of 0 keeps nothing but still counts.
    void offer(std::int64_t commission, std::string_view name, std::uint32_t subId) {
        ++met_;
        const Key key{commission, std::hash<std::string_view>{}(name), subId};
        if (!bounded_) {
            order_.push_back(key);
        } else if (order_.size() < limit_) {
            order_.push_back(key);
            std::push_heap(order_.begin(), order_.end());
        } else if (!order_.empty() && key < order_.front()) {
            // Moves the worst key to the back, where the new one overwrites it; the list never
            // grows past the limit.
            std::pop_heap(order_.begin(), order_.end());
            order_.back() = key;
            std::push_heap(order_.begin(), order_.end());
        }
    }
    // The kept sub-ids, best first.
    std::vector<std::uint32_t> take() {
        // sort_heap needs the heap that only the bounded case built, and leaves a sorted list that
        // is no longer one, so take comes after the last offer.
        if (bounded_) std::sort_heap(order_.begin(), order_.end());
        else std::sort(order_.begin(), order_.end());
        std::vector<std::uint32_t> subIds;
        subIds.reserve(order_.size());
        for (const Key& k : order_) subIds.push_back(k.subId);
        return subIds;
    }
    std::size_t met() const { return met_; }

private:
    struct Key {
        std::int64_t commission;
        std::uint64_t hash;
        std::uint32_t subId;
        bool operator<(const Key& o) const {
            // Reversed on purpose: the larger commission is the smaller key and sorts first.
            return commission != o.commission ? commission > o.commission : hash < o.hash;
        }
    };
    std::size_t limit_;
    bool bounded_;
    std::size_t met_ = 0;
    std::vector<Key> order_;
};

}  // namespace

Analysis analyse(const AnalysisRows& all, const AnalysisQuery& query) {
    const AnalysisColumns& rows = all.columns();
    Analysis result;
    const std::int32_t length = query.toDay - query.fromDay + 1;
    result.previousTo = query.fromDay - 1;
    // For days 100 to 109 the length is 10, and the earlier period runs from 90 to 99.
    result.previousFrom = query.fromDay - length;
    const Buckets buckets(query.fromDay, query.toDay, query.granularity);
    result.buckets = buckets.list;

    const std::vector<char> selected = selectedAccounts(rows, query);
    result.currency = query.currency;
    result.currencies = rows.currencies.empty() ? std::vector<std::string>{"EUR"} : rows.currencies;
    const auto found = std::find(rows.currencies.begin(), rows.currencies.end(), query.currency);
    // A currency the history does not hold: no row is of it.
    const int currency = found == rows.currencies.end() ? -1 : static_cast<int>(found - rows.currencies.begin());
    // A history of euros alone, with nothing said of payment (Superclix and
    // Adcell only), needs neither column read.
    const bool oneCurrency = rows.currencies.size() <= 1 && currency == 0;
    const bool payment = rows.paymentKnown;
    const auto isSelected = [&](std::size_t i) {
        const auto account = static_cast<std::size_t>(rows.account[i]);
        return account < selected.size() && selected[account] && (oneCurrency || rows.currency[i] == currency);
    };
    const std::int32_t firstDay = result.previousFrom, lastDay = query.toDay;
    // By programs.id: first holds the period's figures, second those of the period before.
    std::vector<std::pair<Figures, Figures>> programs(rows.programs.size());
    TopSubIds top(query.subIdLimit, rows.subIdCount());
    // The rows of a sub-id come together: one pass over them all, and the
    // sub-id's figures need no table of their own.
    for (std::uint32_t sub = 0; sub < rows.subIdCount(); ++sub) {
        bool met = false;
        std::int64_t subCommission = 0;
        for (std::size_t i = rows.subIdStart[sub]; i < rows.subIdStart[sub + 1]; ++i) {
            if (!isSelected(i)) continue;
            const int status = rows.status[i];
            const std::int32_t day = rows.day[i];
            const std::int64_t commission = rows.commission(i), revenue = rows.revenue(i);
            const std::uint8_t paid = payment ? rows.paid[i] : AnalysisColumns::kPaidUnknown;
            // Set ahead of the day checks, so undated rows and those outside both periods count
            // too.
            result.paymentReported |= paid != AnalysisColumns::kPaidUnknown;
            // Must come before any arithmetic on the day: kNoDay is INT32_MIN, would pass as a
            // very old day below, and subtracting it could overflow.
            if (day == AnalysisColumns::kNoDay) {
                add(result.undated, status, commission, revenue, paid);
                continue;
            }
            // Stands before the period check because open commission of any earlier day counts.
            // Age is measured from the period's last day: 30 days fall in the first group, 31 in
            // the second, 91 in the last.
            if (status == kOpen && day <= lastDay) {
                const std::int32_t age = lastDay - day;
                AgeBucket& a = result.ages[age <= 30 ? 0 : age <= 60 ? 1 : age <= 90 ? 2 : 3];
                ++a.count;
                a.cents += commission;
            }
            // From here on the day lies in one of the two periods, which keeps indexOf within the
            // buckets for current rows.
            if (day < firstDay || day > lastDay) continue;
            const bool current = day >= query.fromDay;
            add(current ? result.current : result.previous, status, commission, revenue, paid);
            if (current)
                add(result.buckets[static_cast<std::size_t>(buckets.indexOf(day))].figures, status, commission, revenue,
                    paid);
            const auto program = static_cast<std::size_t>(rows.program[i]);
            if (program < programs.size())
                add(current ? programs[program].first : programs[program].second, status, commission, revenue, paid);
            // A sub-id with rows only in the earlier period is offered too, with a commission of
            // 0.
            met = true;
            if (current) subCommission += commission;
        }
        if (met) top.offer(subCommission, rows.subIdName(sub), sub);
    }

    for (std::size_t i = 0; i < programs.size(); ++i)
        if (programs[i].first.transactions || programs[i].second.transactions)
            result.programs.push_back({rows.programs[i], programs[i].first, programs[i].second});
    // Equal commissions go by name, so the order does not depend on programme ids.
    std::sort(result.programs.begin(), result.programs.end(), [](const GroupRow& a, const GroupRow& b) {
        return a.figures.commission != b.figures.commission ? a.figures.commission > b.figures.commission
                                                            : a.name < b.name;
    });

    // The figures of the sub-ids kept, from their rows once more.
    const std::vector<std::uint32_t> kept = top.take();
    // With 25 sub-ids met and 10 kept, 15 are left out.
    result.subIdsLeftOut = top.met() - kept.size();
    result.subIds.reserve(kept.size());
    for (const std::uint32_t sub : kept) {
        GroupRow row{std::string(rows.subIdName(sub)), {}, {}};
        for (std::size_t i = rows.subIdStart[sub]; i < rows.subIdStart[sub + 1]; ++i) {
            const std::int32_t day = rows.day[i];
            // The same conditions as in the first pass; if they differed, the listed commission
            // would no longer match the one that ranked the sub-id.
            if (!isSelected(i) || day == AnalysisColumns::kNoDay || day < firstDay || day > lastDay) continue;
            add(day >= query.fromDay ? row.figures : row.previous, rows.status[i], rows.commission(i), rows.revenue(i),
                payment ? rows.paid[i] : AnalysisColumns::kPaidUnknown);
        }
        result.subIds.push_back(std::move(row));
    }
    return result;
}

Analysis analyse(const std::filesystem::path& historyFile, const AnalysisQuery& query) {
    return analyse(AnalysisRows::read(historyFile), query);
}

Analysis AnalysisCache::analyse(const std::filesystem::path& historyFile, const AnalysisQuery& query) {
    const auto stamp = AnalysisRows::stampOf(historyFile);
    if (!stamp) {
        // Without a stamp the old rows are dropped and the query runs over empty rows, which still
        // yields its buckets.
        rows_.reset();
        return zelminor::analyse(AnalysisRows{}, query);
    }
    if (!rows_ || file_ != historyFile || rows_->stamp != *stamp) {
        rows_.reset();  // the old rows go before the new ones come
        // If reading throws, rows_ stays empty and the next call reads again instead of answering
        // from old rows.
        rows_ = AnalysisRows::read(historyFile);
        file_ = historyFile;
    }
    return zelminor::analyse(*rows_, query);
}

std::optional<std::pair<std::int32_t, std::int32_t>> datedSpan(const std::filesystem::path& historyFile,
                                                               const AnalysisQuery& query) {
    const auto db = openHistoryForReading(historyFile);
    if (!db) return std::nullopt;
    // min and max pass over NULL days and return one row even when nothing matches, so the NULL
    // check below is what detects a selection without dates. Period and currency play no part.
    Statement s = db->prepare(
        "SELECT min(t.day), max(t.day) FROM transactions t WHERE t.account_id IN "
        "(SELECT id FROM accounts WHERE (?1 IS NULL OR network = ?1) AND (?2 IS NULL OR account = ?2))");
    // A parameter left unbound is NULL in SQLite, which switches its condition off.
    bindSelection(s, query, 1, 2);
    if (!s.step() || s.isNull(0)) return std::nullopt;
    return std::pair{static_cast<std::int32_t>(s.integer(0)), static_cast<std::int32_t>(s.integer(1))};
}

std::vector<std::string> historyAccounts(const std::filesystem::path& historyFile,
                                         const std::optional<std::string>& network) {
    std::vector<std::string> accounts;
    const auto db = openHistoryForReading(historyFile);
    if (!db) return accounts;
    // An account name used in both networks comes once, placed by its latest download; those
    // without one count as 0 and come last.
    Statement s = db->prepare("SELECT account FROM accounts WHERE ?1 IS NULL OR network = ?1 GROUP BY account "
                              "ORDER BY max(coalesce(latest_download, 0)) DESC, account");
    if (network) s.bind(1, *network);
    while (s.step()) accounts.emplace_back(s.text(0));
    return accounts;
}

std::optional<std::pair<std::int32_t, std::int32_t>> datedSpan(const AnalysisRows& all, const AnalysisQuery& query) {
    const AnalysisColumns& rows = all.columns();
    const std::vector<char> selected = selectedAccounts(rows, query);
    std::optional<std::pair<std::int32_t, std::int32_t>> span;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto account = static_cast<std::size_t>(rows.account[i]);
        const std::int32_t day = rows.day[i];
        // Filters by network and account only, as the database version does.
        if (day == AnalysisColumns::kNoDay || account >= selected.size() || !selected[account]) continue;
        if (!span) span = std::pair{day, day};
        span->first = std::min(span->first, day);
        span->second = std::max(span->second, day);
    }
    return span;
}

std::vector<std::string> rowAccounts(const AnalysisRows& all, const std::optional<std::string>& network) {
    std::vector<std::string> accounts;
    for (const AnalysisColumns::Account& a : all.columns().accounts)
        if (!a.network.empty() && (!network || a.network == *network)) accounts.push_back(a.account);
    // unique removes only neighbouring duplicates, so the sort must come first; it also gives the
    // order by name.
    std::sort(accounts.begin(), accounts.end());
    accounts.erase(std::unique(accounts.begin(), accounts.end()), accounts.end());
    return accounts;
}

}  // namespace zelminor

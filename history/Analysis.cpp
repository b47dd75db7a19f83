// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/Analysis.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

#include "history/HistoryStore.h"
#include "history/TransactionFields.h"
#include "report/OrderedWork.h"

namespace zelminor {

namespace {

// The selection's transactions with the given ids: the accounts of the
// network(s) and account asked for, gone ones left out. The "+" keeps the
// account index out of it: each reader walks its own range of ids.
constexpr const char* kRows =
    "SELECT t.day, t.status, t.commission_cents, t.revenue_cents, t.program_id, t.sub_id FROM transactions t "
    "WHERE t.id BETWEEN ?1 AND ?2 AND t.gone_download IS NULL AND +t.account_id IN "
    "(SELECT id FROM accounts WHERE (?3 IS NULL OR network = ?3) AND (?4 IS NULL OR account = ?4))";

// An unset network or account leaves its parameter unbound, so it reads as NULL and the query's
// "IS NULL OR" branch accepts every account. The indices are passed in because kRows has the pair
// at 3 and 4, datedSpan at 1 and 2.
void bindSelection(Statement& s, const AnalysisQuery& q, int networkIndex, int accountIndex) {
    if (q.network) s.bind(networkIndex, *q.network);
    if (q.account) s.bind(accountIndex, *q.account);
}

// A status other than the three still counts in transactions, commission and revenue, so approved,
// open and cancelled need not add up to the commission.
void add(Figures& f, int status, std::int64_t commission, std::int64_t revenue) {
    ++f.transactions;
    f.commission += commission;
    f.revenue += revenue;
    if (status == kApproved) f.approved += commission;
    else if (status == kOpen) f.open += commission;
    else if (status == kCancelled) f.cancelled += commission;
}

// Plain sums, so the readers' partial figures can be merged in whatever order.
void add(Figures& to, const Figures& from) {
    to.transactions += from.transactions;
    to.commission += from.commission;
    to.approved += from.approved;
    to.open += from.open;
    to.cancelled += from.cancelled;
    to.revenue += from.revenue;
}

// The remainder of a negative day is negative in C++; adding 7 before the 3 keeps the result in 0
// to 6. Day 0 gives 3, a Thursday, and day -3 gives 0, the Monday before it.
int weekday(std::int32_t day) { return ((day % 7) + 7 + 3) % 7; }  // Monday 0; 1970-01-01 was a Thursday
std::int32_t mondayOf(std::int32_t day) { return day - weekday(day); }
// Months on one unbroken scale, so a difference counts across the turn of the year: December 2023
// is 24287 and January 2024 is 24288, one apart.
int monthIndex(std::int32_t day) {
    int y, m, d;
    civilFromDays(day, y, m, d);
    return y * 12 + (m - 1);
}

// The period's buckets, and which one a day falls in.
class Buckets {
public:
    // The first step starts at the period's own first day, later ones at the start of a week or
    // month. By month, 15 January to 3 March visits 15 January, 1 February and 1 March: three
    // buckets. A period that ends before it begins gives none.
    Buckets(std::int32_t from, std::int32_t to, Granularity g) : from_(from), granularity_(g) {
        for (std::int32_t day = from; day <= to;) {
            list.push_back(bucketOf(day, g));
            day = next(day);
        }
    }
    // Computes the position instead of searching, so it must agree with the steps of next(). The
    // day has to lie within the period, as readShare uses the result as an index without a check.
    // By week from day 6, a Wednesday, day 12 gives (11 - 4) / 7 = 1.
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
    // Goes to the start of the following bucket even from the middle of one. Adding a flat 7 days
    // or a month's length instead could step past the period's end and lose its last, partial
    // bucket.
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

// Sub-ids and their figures, found by an open-addressed table of their
// hashes: a report can have as many sub-ids as transactions, and a node per
// sub-id would cost more than reading them.
class SubIdTable {
public:
    // The hash is kept so that growing and merging need not read the name again, and so that most
    // unequal names are told apart without comparing them.
    struct Entry {
        std::uint64_t hash;
        std::string name;
        Figures current, previous;
    };
    // Finds the name's entry or adds one with zero figures. The reference holds only until the
    // next call, which may move the entries.
    Entry& get(std::string_view name) {
        const std::uint64_t h = std::hash<std::string_view>{}(name);
        return get(name, h);
    }
    Entry& get(std::string_view name, std::uint64_t h) {
        // At most half of the slots are ever taken, so the probe below always meets an empty one
        // and ends. The first call on an empty table grows it to 64.
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            // A slot holds the entry's index plus one, which leaves 0 to mean empty. The number of
            // slots is a power of two, so the mask wraps the probe round to the start.
            const std::uint32_t at = slots_[i];
            if (at == 0) {
                entries_.push_back({h, std::string(name), {}, {}});
                slots_[i] = static_cast<std::uint32_t>(entries_.size());
                return entries_.back();
            }
            Entry& e = entries_[at - 1];
            if (e.hash == h && e.name == name) return e;
        }
    }
    std::vector<Entry>& entries() { return entries_; }
    // Room for n sub-ids without growing on the way.
    void reserve(std::size_t n) {
        entries_.reserve(n);
        // The extra 2 covers the check in get(), which asks for room for one more entry even when
        // the name is already there. For n = 100 the loop needs 202 and stops at 256.
        std::size_t slots = 64;
        while (slots < 2 * n + 2) slots *= 2;
        // Never shrinks the table. Entries already present are put into the new slots by their
        // stored hashes.
        if (slots > slots_.size()) {
            slots_.assign(slots, 0);
            const std::size_t mask = slots - 1;
            for (std::size_t k = 0; k < entries_.size(); ++k) {
                std::size_t i = entries_[k].hash & mask;
                while (slots_[i] != 0) i = (i + 1) & mask;
                slots_[i] = static_cast<std::uint32_t>(k + 1);
            }
        }
    }

private:
    // Only the slots are rebuilt; the entries keep their indices. Names are not compared, since
    // the entries are already distinct.
    void grow() {
        std::vector<std::uint32_t> bigger(std::max<std::size_t>(64, slots_.size() * 2), 0);
        const std::size_t mask = bigger.size() - 1;
        for (std::size_t k = 0; k < entries_.size(); ++k) {
            std::size_t i = entries_[k].hash & mask;
            while (bigger[i] != 0) i = (i + 1) & mask;
            bigger[i] = static_cast<std::uint32_t>(k + 1);
        }
        slots_ = std::move(bigger);
    }
    std::vector<std::uint32_t> slots_;
    std::vector<Entry> entries_;
};

// What one reader found in its share of the rows.
struct Partial {
    // Each reader fills a Partial of its own, so counting needs no lock. The age labels stay empty
    // because the merge takes only counts and cents.
    Figures current, previous, undated;
    std::vector<Figures> buckets;
    std::vector<std::pair<Figures, Figures>> programs;  // by programme id; [0] none
    SubIdTable subIds;
    AgeBucket ages[4] = {{""}, {""}, {""}, {""}};
};

// Shared by all readers and only read by them. It holds references to what analyse() owns or was
// given, so the threads must be joined before that goes.
struct Plan {
    const AnalysisQuery& query;
    std::int32_t previousFrom, previousTo;
    const Buckets& buckets;
    std::size_t programSlots;
};

void readShare(const std::filesystem::path& file, const Plan& plan, std::int64_t firstId, std::int64_t lastId,
               Partial& out) {
    // Each reader opens the history for itself, so no statement is shared between threads. If that
    // yields nothing, the vectors stay empty and the merge adds nothing for this share.
    const auto db = openHistoryForReading(file);
    if (!db) return;
    Statement s = db->prepare(kRows);
    s.bind(1, firstId).bind(2, lastId);
    bindSelection(s, plan.query, 3, 4);
    out.buckets.assign(plan.buckets.list.size(), {});
    out.programs.assign(plan.programSlots, {});
    // Sub-ids can be as many as rows: room for half of the share at once.
    out.subIds.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, lastId - firstId + 1) / 2));
    const AnalysisQuery& q = plan.query;
    while (s.step()) {
        const int status = static_cast<int>(s.integer(1));
        const std::int64_t commission = s.integer(2), revenue = s.integer(3);  // NULL reads 0
        // A row without a day belongs to neither period and has no age, so it counts only as
        // undated.
        if (s.isNull(0)) {
            add(out.undated, status, commission, revenue);
            continue;
        }
        const auto day = static_cast<std::int32_t>(s.integer(0));
        // Ages are taken before the period test, so open commissions older than both periods count
        // too. With toDay 100, day 40 is 60 days old and falls in the second bucket, day 39 in the
        // third.
        if (status == kOpen && day <= q.toDay) {
            const std::int32_t age = q.toDay - day;
            AgeBucket& a = out.ages[age <= 30 ? 0 : age <= 60 ? 1 : age <= 90 ? 2 : 3];
            ++a.count;
            a.cents += commission;
        }
        // The previous period ends the day before the current one begins, so a row is in one of
        // them at most and the choices below can test current alone.
        const bool current = day >= q.fromDay && day <= q.toDay;
        const bool previous = day >= plan.previousFrom && day <= plan.previousTo;
        if (!current && !previous) continue;
        add(current ? out.current : out.previous, status, commission, revenue);
        if (current) add(out.buckets[static_cast<std::size_t>(plan.buckets.indexOf(day))], status, commission, revenue);
        // Slot 0 takes the rows without a programme. An id beyond the names analyse() has read is
        // left out here, though the totals above include it.
        const auto program = static_cast<std::size_t>(s.isNull(4) ? 0 : s.integer(4));
        if (program < out.programs.size()) {
            auto& p = out.programs[program];
            add(current ? p.first : p.second, status, commission, revenue);
        }
        SubIdTable::Entry& sub = out.subIds.get(s.text(5));
        add(current ? sub.current : sub.previous, status, commission, revenue);
    }
}

}  // namespace

// The bucket's start is that of its whole week or month, which can lie before the day passed in
// and before the period.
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
        // Day 0, 1 January 1970, is itself the Thursday and gives "KW 01/1970". For 1 January 2021
        // the Thursday is 31 December 2020, 365 days after 1 January, so 365 / 7 + 1 gives "KW
        // 53/2020".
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

// Both ends count: days 0 to 30 are 31 days and still shown by day, 32 to 190 days by week, longer
// periods by month.
Granularity granularityFor(std::int32_t fromDay, std::int32_t toDay) {
    const std::int32_t days = toDay - fromDay + 1;
    return days <= 31 ? Granularity::Day : days <= 190 ? Granularity::Week : Granularity::Month;
}

// Reads the programme names, lets the readers sum their ranges of ids, then merges and sorts.
// Without a history or transactions the result still has its previous period and its buckets, with
// nothing added to them.
Analysis analyse(const std::filesystem::path& historyFile, const AnalysisQuery& query) {
    Analysis result;
    const std::int32_t length = query.toDay - query.fromDay + 1;
    result.previousTo = query.fromDay - 1;
    // Equally long and directly before: days 100 to 109 have the previous period 90 to 99.
    result.previousFrom = query.fromDay - length;
    const Buckets buckets(query.fromDay, query.toDay, query.granularity);
    result.buckets = buckets.list;
    const auto db = openHistoryForReading(historyFile);
    if (!db) return result;

    // Indexed by programme id, with gaps left empty; slot 0 is the nameless group of rows without
    // a programme.
    std::vector<std::string> programNames{""};
    {
        Statement p = db->prepare("SELECT id, name FROM programs ORDER BY id");
        while (p.step()) {
            const auto id = static_cast<std::size_t>(p.integer(0));
            if (id >= programNames.size()) programNames.resize(id + 1);
            programNames[id] = p.text(1);
        }
    }
    Statement span = db->prepare("SELECT min(id), max(id) FROM transactions");
    // Over an empty table min and max still give one row, of NULLs, hence the second test.
    if (!span.step() || span.isNull(0)) return result;
    const std::int64_t lo = span.integer(0), hi = span.integer(1);

    // One reader per core, each over an equal share of the ids; they end
    // before this returns.
    const std::int64_t rows = hi - lo + 1;
    const unsigned readers = static_cast<unsigned>(std::clamp<std::int64_t>(rows / 50'000, 1, availableCores()));
    const Plan plan{query, result.previousFrom, result.previousTo, buckets, programNames.size()};
    std::vector<Partial> parts(readers);
    std::vector<std::exception_ptr> errors(readers);
    {
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < readers; ++i) {
            // Multiplying before dividing leaves no gap or overlap between shares: 100,001 ids for
            // two readers split into 50,000 and 50,001.
            const std::int64_t first = lo + rows * i / readers, last = lo + rows * (i + 1) / readers - 1;
            // The loop's values are captured by copy because they change or end while the thread
            // runs. An exception is stored, as one leaving a thread's function would end the
            // process.
            const auto work = [&, i, first, last] {
                try {
                    readShare(historyFile, plan, first, last, parts[i]);
                } catch (...) { errors[i] = std::current_exception(); }
            };
            if (i + 1 == readers) work();  // this thread is one of them
            else threads.emplace_back(work);
        }
        for (auto& t : threads) t.join();
    }
    // Checked only after every thread has been joined; of several errors the lowest reader's is
    // thrown.
    for (const auto& e : errors)
        if (e) std::rethrow_exception(e);

    std::vector<std::pair<Figures, Figures>> programs(programNames.size());
    SubIdTable subIds;
    std::size_t allSubIds = 0;
    for (Partial& p : parts) allSubIds += p.subIds.entries().size();
    subIds.reserve(allSubIds);
    for (Partial& p : parts) {
        add(result.current, p.current);
        add(result.previous, p.previous);
        add(result.undated, p.undated);
        for (std::size_t b = 0; b < p.buckets.size(); ++b) add(result.buckets[b].figures, p.buckets[b]);
        for (std::size_t i = 0; i < p.programs.size(); ++i) {
            add(programs[i].first, p.programs[i].first);
            add(programs[i].second, p.programs[i].second);
        }
        for (SubIdTable::Entry& e : p.subIds.entries()) {
            // Reuses the hash from the reader's table, so the name is not hashed a second time.
            SubIdTable::Entry& to = subIds.get(e.name, e.hash);
            add(to.current, e.current);
            add(to.previous, e.previous);
        }
        // Gives back this reader's table before the next one is merged, as both it and the merged
        // table hold the names.
        p.subIds = {};
        for (int a = 0; a < 4; ++a) {
            result.ages[a].count += p.ages[a].count;
            result.ages[a].cents += p.ages[a].cents;
        }
    }
    // Drops unused ids and programmes without a transaction in either period; one seen only in the
    // previous period stays.
    for (std::size_t i = 0; i < programs.size(); ++i)
        if (programs[i].first.transactions || programs[i].second.transactions)
            result.programs.push_back({programNames[i], programs[i].first, programs[i].second});
    const auto byCommission = [](const GroupRow& a, const GroupRow& b) {
        return a.figures.commission != b.figures.commission ? a.figures.commission > b.figures.commission
                                                            : a.name < b.name;
    };
    std::sort(result.programs.begin(), result.programs.end(), byCommission);
    // Sorted as indices, then moved out once: the rows are large.
    std::vector<SubIdTable::Entry>& subs = subIds.entries();
    // By commission, largest first; equal ones by their hash, which is as
    // stable as a name and needs no look at the rows.
    struct Key {
        std::int64_t commission;
        std::uint64_t hash;
        std::uint32_t index;
    };
    std::vector<Key> order(subs.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = {subs[i].current.commission, subs[i].hash, static_cast<std::uint32_t>(i)};
    std::sort(order.begin(), order.end(), [](const Key& a, const Key& b) {
        return a.commission != b.commission ? a.commission > b.commission : a.hash < b.hash;
    });
    result.subIds.reserve(order.size());
    for (const Key& k : order)
        result.subIds.push_back({std::move(subs[k.index].name), subs[k.index].current, subs[k.index].previous});
    return result;
}

// The first and last day with a transaction for the chosen accounts; the query's own dates play no
// part. min and max skip NULL days, so undated rows alone give nullopt. Gone transactions count
// here, unlike in kRows.
std::optional<std::pair<std::int32_t, std::int32_t>> datedSpan(const std::filesystem::path& historyFile,
                                                               const AnalysisQuery& query) {
    const auto db = openHistoryForReading(historyFile);
    if (!db) return std::nullopt;
    Statement s = db->prepare(
        "SELECT min(t.day), max(t.day) FROM transactions t WHERE t.account_id IN "
        "(SELECT id FROM accounts WHERE (?1 IS NULL OR network = ?1) AND (?2 IS NULL OR account = ?2))");
    bindSelection(s, query, 1, 2);
    if (!s.step() || s.isNull(0)) return std::nullopt;
    return std::pair{static_cast<std::int32_t>(s.integer(0)), static_cast<std::int32_t>(s.integer(1))};
}

// An account name used in several networks appears once, ranked by the highest latest_download
// among them. One without a download ranks as 0, and equal ranks go by name.
std::vector<std::string> historyAccounts(const std::filesystem::path& historyFile,
                                         const std::optional<std::string>& network) {
    std::vector<std::string> accounts;
    const auto db = openHistoryForReading(historyFile);
    if (!db) return accounts;
    Statement s = db->prepare("SELECT account FROM accounts WHERE ?1 IS NULL OR network = ?1 GROUP BY account "
                              "ORDER BY max(coalesce(latest_download, 0)) DESC, account");
    if (network) s.bind(1, *network);
    while (s.step()) accounts.emplace_back(s.text(0));
    return accounts;
}

}  // namespace zelminor

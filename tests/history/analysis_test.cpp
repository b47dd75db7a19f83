// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis against a plain loop over the fixture's own rows.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "history/Analysis.h"
#include "tests/history/HistoryFixture.h"

namespace zelminor {
namespace {

using test::Download;

struct Row {
    Network network;
    std::string account;
    std::string number, status, date;  // date "YYYY-MM-DD" or "" for none
    std::int64_t commission, revenue;
    std::string program;
};

class AnalysisTest : public test::HistoryTest {
protected:
    // The rows into the history, one download per network and account,
    // over a period that holds them all.
    void store(const std::vector<Row>& rows) {
        std::map<std::pair<Network, std::string>, Download> downloads;
        for (const Row& r : rows) {
            Download& d = downloads[{r.network, r.account}];
            d.periodStart = "2000-01-01";
            d.periodEnd = "2099-12-31";
            const auto euro = [](std::int64_t c) {
                return std::to_string(c / 100) + "," + (c % 100 < 10 ? "0" : "") + std::to_string(c % 100);
            };
            if (r.network == Network::Superclix)
                d.lines.push_back(r.number + ";" + r.status + ";" + r.date + ";;" + euro(r.commission) + ";" +
                                  euro(r.revenue) + ";" + r.program + ";;;;;;");
            else
                d.lines.push_back(r.number + ";" + r.date + ";" + r.program + ";" + r.status + ";0;0;0;0;" +
                                  euro(r.revenue) + ";" + euro(r.commission) + ";;");
        }
        for (const auto& [key, d] : downloads) merge(key.first, d, key.second);
    }
};

std::int32_t day(const char* text) { return *parseDay(text); }

// What the analysis should find, by a loop of its own.
Figures sumOf(const std::vector<Row>& rows, const std::function<bool(const Row&)>& take) {
    Figures f;
    for (const Row& r : rows) {
        if (!take(r)) continue;
        ++f.transactions;
        f.commission += r.commission;
        f.revenue += r.revenue;
        const bool approved = r.status == "freigegeben" || r.status == "bestätigt";
        if (approved) f.approved += r.commission;
        else if (r.status == "offen") f.open += r.commission;
        else f.cancelled += r.commission;
    }
    return f;
}

TEST_F(AnalysisTest, FiguresBucketsAndAgesAgreeWithAPlainLoop) {
    std::vector<Row> rows;
    std::mt19937 rng(3);
    const char* statuses[] = {"freigegeben", "offen", "storniert"};
    const char* programs[] = {"Schuhe", "Bücher", "Reisen"};
    // Dates around a year's end and the spring DST change, and some without one.
    for (int i = 0; i < 400; ++i) {
        const std::int32_t d = day("2023-12-01") + static_cast<std::int32_t>(rng() % 140);
        rows.push_back({i % 5 == 0 ? Network::Adcell : Network::Superclix, i % 7 == 0 ? "bert" : "anna",
                        "N" + std::to_string(i), statuses[rng() % 3], i % 37 == 0 ? "" : dayText(d),
                        static_cast<std::int64_t>(rng() % 10000), static_cast<std::int64_t>(rng() % 100000),
                        programs[rng() % 3]});
    }
    store(rows);
    const auto dayOf = [](const Row& r) { return parseDay(r.date); };

    for (const auto& [from, to, g] : std::vector<std::tuple<const char*, const char*, Granularity>>{
             {"2023-12-25", "2024-01-10", Granularity::Day},
             {"2023-12-18", "2024-04-07", Granularity::Week},
             {"2023-12-01", "2024-04-30", Granularity::Month}}) {
        for (const std::optional<std::string>& network : {std::optional<std::string>(), std::optional<std::string>("superclix")}) {
            for (const std::optional<std::string>& account : {std::optional<std::string>(), std::optional<std::string>("bert")}) {
                SCOPED_TRACE(std::string(from) + " " + network.value_or("beide") + " " + account.value_or("alle"));
                const AnalysisQuery q{network, account, day(from), day(to), g};
                const Analysis a = analyse(file(), q);
                const auto selected = [&](const Row& r) {
                    return (!network || (r.network == Network::Superclix) == (*network == "superclix")) &&
                           (!account || r.account == *account);
                };
                const std::int32_t length = q.toDay - q.fromDay + 1;
                EXPECT_EQ(a.current, sumOf(rows, [&](const Row& r) {
                              return selected(r) && dayOf(r) && *dayOf(r) >= q.fromDay && *dayOf(r) <= q.toDay;
                          }));
                EXPECT_EQ(a.previous, sumOf(rows, [&](const Row& r) {
                              return selected(r) && dayOf(r) && *dayOf(r) >= q.fromDay - length && *dayOf(r) < q.fromDay;
                          }));
                EXPECT_EQ(a.undated, sumOf(rows, [&](const Row& r) { return selected(r) && !dayOf(r); }));
                // Each bucket holds the days from its first day to the next bucket's.
                std::int64_t inBuckets = 0;
                for (std::size_t b = 0; b < a.buckets.size(); ++b) {
                    const std::int32_t lo = std::max(a.buckets[b].firstDay, q.fromDay);
                    const std::int32_t hi = b + 1 < a.buckets.size() ? a.buckets[b + 1].firstDay - 1 : q.toDay;
                    EXPECT_EQ(a.buckets[b].figures, sumOf(rows, [&](const Row& r) {
                                  return selected(r) && dayOf(r) && *dayOf(r) >= lo && *dayOf(r) <= hi;
                              })) << a.buckets[b].label;
                    inBuckets += a.buckets[b].figures.transactions;
                }
                EXPECT_EQ(inBuckets, a.current.transactions);
                std::int64_t programTotal = 0;
                for (const GroupRow& p : a.programs) programTotal += p.figures.commission;
                EXPECT_EQ(programTotal, a.current.commission);
            }
        }
    }
}

TEST_F(AnalysisTest, BucketLabelsFollowIsoWeeksAndMonths) {
    EXPECT_EQ(bucketOf(day("2024-01-01"), Granularity::Week).label, "KW 01/2024");  // a Monday
    EXPECT_EQ(bucketOf(day("2023-01-01"), Granularity::Week).label, "KW 52/2022");  // a Sunday
    EXPECT_EQ(bucketOf(day("2020-12-31"), Granularity::Week).label, "KW 53/2020");
    EXPECT_EQ(bucketOf(day("2024-03-31"), Granularity::Week).firstDay, day("2024-03-25"));  // DST change day
    EXPECT_EQ(bucketOf(day("2024-02-29"), Granularity::Month).label, "02/2024");
    EXPECT_EQ(bucketOf(day("2024-02-29"), Granularity::Day).label, "29.02.2024");
    EXPECT_EQ(granularityFor(day("2024-03-01"), day("2024-03-31")), Granularity::Day);
    EXPECT_EQ(granularityFor(day("2024-01-01"), day("2024-03-31")), Granularity::Week);
    EXPECT_EQ(granularityFor(day("2024-01-01"), day("2024-12-31")), Granularity::Month);
}

TEST_F(AnalysisTest, OpenCommissionByAgeAtThePeriodsEnd) {
    std::vector<Row> rows;
    // Ages 0, 30, 31, 60, 61, 90, 91 days at 2024-06-30, and approved ones that never count.
    int n = 0;
    for (const int age : {0, 30, 31, 60, 61, 90, 91}) {
        const std::string date = dayText(day("2024-06-30") - age);
        rows.push_back({Network::Superclix, "anna", "O" + std::to_string(n++), "offen", date, 100 + age, 0, "P"});
        rows.push_back({Network::Superclix, "anna", "F" + std::to_string(n++), "freigegeben", date, 1, 0, "P"});
    }
    rows.push_back({Network::Superclix, "anna", "later", "offen", "2024-07-01", 5, 0, "P"});  // after the end
    store(rows);
    const Analysis a = analyse(file(), {std::string("superclix"), std::nullopt, day("2024-06-01"), day("2024-06-30")});
    EXPECT_EQ(a.ages[0].count, 2);
    EXPECT_EQ(a.ages[0].cents, 100 + 130);
    EXPECT_EQ(a.ages[1].count, 2);
    EXPECT_EQ(a.ages[1].cents, 131 + 160);
    EXPECT_EQ(a.ages[2].count, 2);
    EXPECT_EQ(a.ages[2].cents, 161 + 190);
    EXPECT_EQ(a.ages[3].count, 1);
    EXPECT_EQ(a.ages[3].cents, 191);
}

}  // namespace
}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis against a plain loop over the fixture's own rows.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <thread>

#include "history/analysis/Analysis.h"
#include "tests/history/HistoryFixture.h"

namespace zelminor {
namespace {

using test::Download;

// A transaction as the tests know it. The same list of rows takes two paths: store() turns it into
// reports that are merged into the history file and read by the analysis, and sumOf() adds it up
// directly. The tests compare the two results, so a row must mean the same on both paths.
struct Row {
    Network network;
    std::string account;
    std::string number, status, date;  // date "YYYY-MM-DD" or "" for none
    // Both in cents.
    std::int64_t commission, revenue;
    std::string program;
    std::string subId = "";
};

class AnalysisTest : public test::HistoryTest {
protected:
    // The rows into the history, one download per network and account,
    // over a period that holds them all.
    void store(const std::vector<Row>& rows) {
        // Rows are gathered by network and account because a merge takes one report of one
        // account. Storing a longer or changed list again makes a further download for each key,
        // in which known numbers are updated, not added twice.
        std::map<std::pair<Network, std::string>, Download> downloads;
        for (const Row& r : rows) {
            Download& d = downloads[{r.network, r.account}];
            d.periodStart = "2000-01-01";
            d.periodEnd = "2099-12-31";
            // Cents as euro text with a decimal comma. The zero is put in by hand for cents below
            // ten: 1205 gives "12", "," and "05", where plain joining would give "12,5", which
            // reads as 12.50. Amounts must not be negative.
            const auto euro = [](std::int64_t c) {
                return std::to_string(c / 100) + "," + (c % 100 < 10 ? "0" : "") + std::to_string(c % 100);
            };
            // The fields follow the two header lines of the fixture. Superclix has the commission
            // first and then the revenue, Adcell the other way round; time and program id stay
            // empty.
            if (r.network == Network::Superclix)
                d.lines.push_back(r.number + ";" + r.status + ";" + r.date + ";;" + euro(r.commission) + ";" +
                                  euro(r.revenue) + ";" + r.program + ";;" + r.subId + ";;;;");
            else
                d.lines.push_back(r.number + ";" + r.date + ";" + r.program + ";" + r.status + ";0;0;0;0;" +
                                  euro(r.revenue) + ";" + euro(r.commission) + ";" + r.subId + ";");
        }
        for (const auto& [key, d] : downloads) merge(key.first, d, key.second);
    }
};

// For dates known to be valid, since the result is dereferenced unchecked. Rows that may have no
// date go through parseDay itself.
std::int32_t day(const char* text) { return *parseDay(text); }

// What the analysis should find, by a loop of its own.
Figures sumOf(const std::vector<Row>& rows, const std::function<bool(const Row&)>& take) {
    // Goes over the rows once and adds up those the condition takes. No grouping, dates or SQL are
    // involved, so an error in the analysis is not repeated here.
    Figures f;
    for (const Row& r : rows) {
        if (!take(r)) continue;
        ++f.transactions;
        f.commission += r.commission;
        f.revenue += r.revenue;
        // Two spellings count as approved. What is neither approved nor open lands in cancelled,
        // so the three amounts together make up the commission.
        const bool approved = r.status == "freigegeben" || r.status == "bestätigt";
        if (approved) f.approved += r.commission;
        else if (r.status == "offen") f.open += r.commission;
        else f.cancelled += r.commission;
    }
    return f;
}

// Compares the analysis with sumOf() for three periods, each with and without a filter on network
// and account, which makes twelve queries over one stored history.
TEST_F(AnalysisTest, FiguresBucketsAndAgesAgreeWithAPlainLoop) {
    std::vector<Row> rows;
    // The standard fixes the numbers mt19937 gives for a seed, and the remainders below use them
    // directly, so each run tests the same rows.
    std::mt19937 rng(3);
    const char* statuses[] = {"freigegeben", "offen", "storniert"};
    const char* programs[] = {"Schuhe", "Bücher", "Reisen"};
    // Dates around a year's end and the spring DST change, and some without one.
    for (int i = 0; i < 400; ++i) {
        // Offsets 0 to 139 reach from 2023-12-01 to 2024-04-18, past the end of the first two
        // periods, so there are rows that those queries must leave out.
        const std::int32_t d = day("2023-12-01") + static_cast<std::int32_t>(rng() % 140);
        // The steps 5, 7 and 37 share no factor, so networks, accounts and undated rows mix. Row
        // 259, for one, is an undated Superclix row of bert, so even the narrowest filter below
        // has something to find among the undated.
        rows.push_back({i % 5 == 0 ? Network::Adcell : Network::Superclix, i % 7 == 0 ? "bert" : "anna",
                        "N" + std::to_string(i), statuses[rng() % 3], i % 37 == 0 ? "" : dayText(d),
                        static_cast<std::int64_t>(rng() % 10000), static_cast<std::int64_t>(rng() % 100000),
                        programs[rng() % 3]});
    }
    store(rows);
    // An empty result stands for a row without a date, and the conditions below test for it before
    // they dereference.
    const auto dayOf = [](const Row& r) { return parseDay(r.date); };

    // The weekly period runs from a Monday to a Sunday, 16 whole weeks, and the monthly one from a
    // first to a last day of a month. The daily one crosses the year's end.
    for (const auto& [from, to, g] : std::vector<std::tuple<const char*, const char*, Granularity>>{
             {"2023-12-25", "2024-01-10", Granularity::Day},
             {"2023-12-18", "2024-04-07", Granularity::Week},
             {"2023-12-01", "2024-04-30", Granularity::Month}}) {
        // An empty optional means no filter.
        for (const std::optional<std::string>& network : {std::optional<std::string>(), std::optional<std::string>("superclix")}) {
            for (const std::optional<std::string>& account : {std::optional<std::string>(), std::optional<std::string>("bert")}) {
                SCOPED_TRACE(std::string(from) + " " + network.value_or("beide") + " " + account.value_or("alle"));
                const AnalysisQuery q{network, account, day(from), day(to), g};
                const Analysis a = analyse(file(), q);
                const auto selected = [&](const Row& r) {
                    // Comparing the two yes-or-no answers is enough because the rows come from
                    // just two networks.
                    return (!network || (r.network == Network::Superclix) == (*network == "superclix")) &&
                           (!account || r.account == *account);
                };
                // Both ends count. 2023-12-25 to 2024-01-10 is 17 days, so the previous period is
                // 2023-12-08 to 2023-12-24 and ends the day before the current one begins.
                const std::int32_t length = q.toDay - q.fromDay + 1;
                EXPECT_EQ(a.current, sumOf(rows, [&](const Row& r) {
                              return selected(r) && dayOf(r) && *dayOf(r) >= q.fromDay && *dayOf(r) <= q.toDay;
                          }));
                EXPECT_EQ(a.previous, sumOf(rows, [&](const Row& r) {
                              return selected(r) && dayOf(r) && *dayOf(r) >= q.fromDay - length && *dayOf(r) < q.fromDay;
                          }));
                // Rows without a date belong to no period, but the filters still apply to them.
                EXPECT_EQ(a.undated, sumOf(rows, [&](const Row& r) { return selected(r) && !dayOf(r); }));
                // Each bucket holds the days from its first day to the next bucket's.
                std::int64_t inBuckets = 0;
                for (std::size_t b = 0; b < a.buckets.size(); ++b) {
                    // A week or month can begin before the period does, and those earlier days
                    // must not be expected in the figures. The last bucket has no successor and
                    // ends with the period.
                    const std::int32_t lo = std::max(a.buckets[b].firstDay, q.fromDay);
                    const std::int32_t hi = b + 1 < a.buckets.size() ? a.buckets[b + 1].firstDay - 1 : q.toDay;
                    EXPECT_EQ(a.buckets[b].figures, sumOf(rows, [&](const Row& r) {
                                  return selected(r) && dayOf(r) && *dayOf(r) >= lo && *dayOf(r) <= hi;
                              })) << a.buckets[b].label;
                    inBuckets += a.buckets[b].figures.transactions;
                }
                // The loop above checks just the buckets that are there. This sum also fails when
                // a bucket is absent and its rows are counted nowhere.
                EXPECT_EQ(inBuckets, a.current.transactions);
                std::int64_t programTotal = 0;
                for (const GroupRow& p : a.programs) programTotal += p.figures.commission;
                EXPECT_EQ(programTotal, a.current.commission);
            }
        }
    }
}

// An ISO week starts on Monday and belongs to the year that holds its Thursday, so the year in a
// label can differ from the date's own.
TEST_F(AnalysisTest, BucketLabelsFollowIsoWeeksAndMonths) {
    EXPECT_EQ(bucketOf(day("2024-01-01"), Granularity::Week).label, "KW 01/2024");  // a Monday
    // The week runs from 2022-12-26 to 2023-01-01 and its Thursday is in 2022, hence week 52 of
    // that year.
    EXPECT_EQ(bucketOf(day("2023-01-01"), Granularity::Week).label, "KW 52/2022");  // a Sunday
    // A Thursday itself, in a year of 53 ISO weeks.
    EXPECT_EQ(bucketOf(day("2020-12-31"), Granularity::Week).label, "KW 53/2020");
    // A Sunday, six days after its Monday. Days are counted as whole numbers, so the hour lost
    // that night must not move the week's start.
    EXPECT_EQ(bucketOf(day("2024-03-31"), Granularity::Week).firstDay, day("2024-03-25"));  // DST change day
    EXPECT_EQ(bucketOf(day("2024-02-29"), Granularity::Month).label, "02/2024");
    EXPECT_EQ(bucketOf(day("2024-02-29"), Granularity::Day).label, "29.02.2024");
    // Without a choice the length of the period decides: 31 days give days, 91 days give weeks and
    // 366 days give months.
    EXPECT_EQ(granularityFor(day("2024-03-01"), day("2024-03-31")), Granularity::Day);
    EXPECT_EQ(granularityFor(day("2024-01-01"), day("2024-03-31")), Granularity::Week);
    EXPECT_EQ(granularityFor(day("2024-01-01"), day("2024-12-31")), Granularity::Month);
}

TEST_F(AnalysisTest, OpenCommissionByAgeAtThePeriodsEnd) {
    std::vector<Row> rows;
    // Ages 0, 30, 31, 60, 61, 90, 91 days at 2024-06-30, and approved ones that never count.
    int n = 0;
    // Each pair sits on the edges of an age group: 0 to 30, 31 to 60, 61 to 90, and 91 or more. An
    // edge off by one day moves a row to the neighbouring group and changes two counts.
    for (const int age : {0, 30, 31, 60, 61, 90, 91}) {
        const std::string date = dayText(day("2024-06-30") - age);
        // The amount carries the age, so a wrong sum tells which row strayed: ages 0 and 30 give
        // 100 and 130 cents.
        rows.push_back({Network::Superclix, "anna", "O" + std::to_string(n++), "offen", date, 100 + age, 0, "P"});
        rows.push_back({Network::Superclix, "anna", "F" + std::to_string(n++), "freigegeben", date, 1, 0, "P"});
    }
    // Its age at the period's end would be minus one day, so it must not slip into the youngest
    // group.
    rows.push_back({Network::Superclix, "anna", "later", "offen", "2024-07-01", 5, 0, "P"});  // after the end
    store(rows);
    // The period begins on 2024-06-01, yet the oldest open row is from 2024-03-31. Ages look back
    // from the period's end and are not cut off at its start.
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

// Sub-ids by commission, largest first, against a plain loop; the tab's
// limit keeps the first ones and counts the rest; amounts beyond what 32 bits
// hold stay exact.
TEST_F(AnalysisTest, SubIdsAgreeWithAPlainLoopAlsoBeyondTheLimit) {
    std::vector<Row> rows;
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        // Offsets 0 to 59 reach from 2024-02-01 to 2024-03-31, so each row lies either in March or
        // in the 31 days before it.
        Row r{i % 3 == 0 ? Network::Adcell : Network::Superclix, "anna", "S" + std::to_string(i),
              i % 4 == 0 ? "storniert" : "offen", dayText(day("2024-02-01") + static_cast<std::int32_t>(rng() % 60)),
              static_cast<std::int64_t>(rng() % 5000), 100, "P"};
        r.subId = i % 11 == 0 ? "" : "sub" + std::to_string(rng() % 40);
        rows.push_back(r);
    }
    // More than a signed 32-bit integer holds (2,147,483,647), and dated inside March so that it
    // counts in the current figures.
    rows[5].commission = 3'000'000'000;  // 30 million euros, once
    rows[5].date = "2024-03-10";
    store(rows);
    const AnalysisQuery all{std::nullopt, std::nullopt, day("2024-03-01"), day("2024-03-31")};
    const Analysis a = analyse(file(), all);
    // A sub-id with rows only in the earlier period must be listed too, with zero current figures,
    // or its fall to nothing would go unseen.
    std::set<std::string> met;  // the sub-ids with a row in the period or the one before
    for (const Row& r : rows)
        if (day(r.date.c_str()) >= all.fromDay - 31 && day(r.date.c_str()) <= all.toDay) met.insert(r.subId);
    ASSERT_EQ(a.subIds.size(), met.size());
    // At least, not exactly: other rows of the same sub-id may add to it.
    EXPECT_GE(a.subIds[0].figures.commission, rows[5].commission) << "the large amount leads";
    for (std::size_t i = 0; i < a.subIds.size(); ++i) {
        const GroupRow& g = a.subIds[i];
        SCOPED_TRACE(g.name);
        const auto in = [&](const Row& r, std::int32_t lo, std::int32_t hi) {
            const std::int32_t d = day(r.date.c_str());
            return r.subId == g.name && d >= lo && d <= hi;
        };
        // March has 31 days, so the previous period compared on the next line is 2024-01-30 to
        // 2024-02-29.
        EXPECT_EQ(g.figures, sumOf(rows, [&](const Row& r) { return in(r, all.fromDay, all.toDay); }));
        EXPECT_EQ(g.previous, sumOf(rows, [&](const Row& r) { return in(r, all.fromDay - 31, all.fromDay - 1); }));
        if (i > 0) {
            EXPECT_GE(a.subIds[i - 1].figures.commission, g.figures.commission);
        }
    }
    EXPECT_EQ(a.subIdsLeftOut, 0u);

    AnalysisQuery limited = all;
    limited.subIdLimit = 5;
    const Analysis top = analyse(file(), limited);
    ASSERT_EQ(top.subIds.size(), 5u);
    // What the limit cuts off is counted, so listed and left-out sub-ids together still make up
    // the whole.
    EXPECT_EQ(top.subIdsLeftOut, a.subIds.size() - 5);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(top.subIds[i].name, a.subIds[i].name);
    // The limit shortens the list and leaves the totals alone.
    EXPECT_EQ(top.current, a.current);
}

// The tab asks again on every change of a control: the rows are read once,
// and again after a new download.
TEST_F(AnalysisTest, TheCacheReadsTheHistoryAgainAfterADownload) {
    // Follows one cache through three states of the file: unchanged, grown by a download, and
    // replaced.
    std::vector<Row> rows{{Network::Superclix, "anna", "1", "offen", "2024-03-05", 150, 1000, "P"}};
    store(rows);
    AnalysisCache cache;
    const AnalysisQuery march{std::nullopt, std::nullopt, day("2024-03-01"), day("2024-03-31")};
    EXPECT_EQ(cache.analyse(file(), march).current.open, 150);
    EXPECT_EQ(cache.analyse(file(), march).current.open, 150);
    rows.push_back({Network::Superclix, "anna", "2", "offen", "2024-03-06", 250, 1000, "P"});
    // Row 1 changes from open to approved while row 2 arrives open. Stale rows would still give
    // 150 open, and a row counted twice would give 400.
    rows[0].status = "freigegeben";
    store(rows);
    const Analysis after = cache.analyse(file(), march);
    EXPECT_EQ(after.current.open, 250);
    EXPECT_EQ(after.current.approved, 150);
    // Another file in its place (a damaged one moved aside) is read anew too.
    for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(file().string() + end);
    // Cancelled commission occurs only in the new file, so 70 cannot come from the rows the cache
    // held before.
    store({{Network::Superclix, "anna", "9", "storniert", "2024-03-07", 70, 1000, "P"}});
    EXPECT_EQ(cache.analyse(file(), march).current.cancelled, 70);
}

// The stamp the cache and the window's watch go by: another program that
// reads the file (the sqlite3 shell, with the file open meanwhile) or only
// touches its time is no download; a download is.
TEST_F(AnalysisTest, TheStampChangesWithADownloadNotWithAReader) {
    store({{Network::Superclix, "anna", "1", "offen", "2024-03-05", 150, 1000, "P"}});
    const auto before = AnalysisRows::stampOf(file());
    // Must stop here if there is no stamp, since two empty optionals are equal and the comparisons
    // below would then prove nothing.
    ASSERT_TRUE(before);
    {
        test::OpenSqliteShell reader(file(), "SELECT count(*) FROM transactions;");
        ASSERT_TRUE(reader.started());
        // The shell is a process of its own and needs a moment. The -wal file appears once it has
        // opened the history; the wait ends after about three seconds at the latest.
        for (int i = 0; i < 300 && !std::filesystem::exists(file().string() + "-wal"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(AnalysisRows::stampOf(file()), before) << "while the shell has it open";
    }
    // A complete visit by the shell, opened and closed again, with the number of downloads as
    // before.
    EXPECT_EQ(shell("SELECT count(*) FROM downloads"), std::vector<std::string>{"1"});
    // Moves the file's time by an hour without changing its content, so a stamp that went by the
    // time would differ.
    std::filesystem::last_write_time(file(), std::filesystem::last_write_time(file()) + std::chrono::hours(1));
    EXPECT_EQ(AnalysisRows::stampOf(file()), before);

    // The counterpart: a real merge has to change the stamp, or the cache would keep showing old
    // rows.
    store({{Network::Superclix, "anna", "2", "offen", "2024-03-06", 250, 1000, "P"}});
    EXPECT_NE(AnalysisRows::stampOf(file()), before);
}

}  // namespace
}  // namespace zelminor

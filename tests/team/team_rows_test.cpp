// SPDX-License-Identifier: GPL-3.0-or-later
// The "Auswertung" over the team's transactions read from the server, equal
// to the one over the local history for one computer's data.
#include <sstream>

#include "history/analysis/Analysis.h"
#include "team/TeamRows.h"
#include "tests/team/TeamFixture.h"

namespace zelminor::test {
namespace {

// Checks that an analysis gives the same result whether its rows come from the team's server or
// from the local history. Four reports go into one computer's history and are pushed; after that
// the rows are read once from each side and run through the same queries. Each result is flattened
// to text lines, so that one vector comparison covers its figures, groups and ages and a mismatch
// shows the label it belongs to. Fixed totals follow at the end, because two equal results could
// still both be wrong. The push has to come before the server is read.
std::string text(const Figures& f) {
    std::ostringstream s;
    s << f.transactions << " " << f.commission << " " << f.approved << " " << f.open << " " << f.cancelled << " "
      << f.revenue << " " << f.approvedUnpaid;
    return s.str();
}

// Every figure of the analysis, one line each; groups sorted by name, as
// equal commissions may come in either order.
std::vector<std::string> lines(const Analysis& a) {
    // The current figures must stay the first line: the fixed totals at the end of the test look
    // at front() alone.
    std::vector<std::string> out{"current " + text(a.current), "previous " + text(a.previous),
                                 "undated " + text(a.undated), "left out " + std::to_string(a.subIdsLeftOut),
                                 std::string("payment reported ") + (a.paymentReported ? "yes" : "no")};
    // The history's currencies in the order they were met, which differs between the two sources.
    std::vector<std::string> currencies = a.currencies;
    // Sorting a copy leaves the analysis untouched and makes the order of meeting irrelevant.
    std::sort(currencies.begin(), currencies.end());
    for (const std::string& c : currencies) out.push_back("currency " + c);
    // Buckets keep the order the analysis gave them, so a wrong sequence of days, weeks or months
    // fails the comparison too.
    for (const Bucket& b : a.buckets) out.push_back("bucket " + b.label + " " + text(b.figures));
    // Programs and sub-ids are sorted together; their prefixes keep them apart, so a program and a
    // sub-id of the same name can't be mistaken for each other.
    std::vector<std::string> groups;
    for (const GroupRow& g : a.programs) groups.push_back("program " + g.name + " " + text(g.figures) + " / " + text(g.previous));
    for (const GroupRow& g : a.subIds) groups.push_back("sub-id " + g.name + " " + text(g.figures) + " / " + text(g.previous));
    std::sort(groups.begin(), groups.end());
    out.insert(out.end(), groups.begin(), groups.end());
    for (const AgeBucket& b : a.ages)
        out.push_back(std::string("age ") + b.label + " " + std::to_string(b.count) + " " + std::to_string(b.cents));
    return out;
}

// Builds one data row of a Superclix export, twelve fields with ";" after each. The parameters are
// not in column order: commission is passed before date but stands after the time in the row.
// Revenue is fixed at 100,00, so n counted rows give a revenue of n * 10000 cents.
std::string withProgramAndSubId(const std::string& number, const std::string& status, const std::string& commission,
                                const std::string& date, const std::string& program, const std::string& subId) {
    return number + ";" + status + ";" + date + ";10:00;" + commission + ";100,00;" + program + ";1;" + subId + ";;;;";
}

TEST_F(TeamTest, the_analysis_from_the_server_equals_the_local_one_for_one_computers_data) {
    Computer a;
    // The rows differ in what an analysis sorts by: "3" lies in February, outside the March
    // queries, "5" has no date, "4" no program, "2" no sub-id, and one sub-id holds a tab that has
    // to survive the way through the server.
    a.download({withProgramAndSubId("1", "offen", "10,00", "2024-03-05", "Shop", "s1"),
                withProgramAndSubId("2", "freigegeben", "20,00", "2024-03-06", "Laden", ""),
                withProgramAndSubId("3", "storniert", "5,00", "2024-02-20", "Shop", "s2"),
                withProgramAndSubId("4", "in Prüfung", "7,00", "2024-03-07", "", "s1"),
                withProgramAndSubId("5", "offen", "3,00", "", "Shop", "tab\there"),
                withProgramAndSubId("6", "offen", "1,00", "2024-03-08", "Laden", "s1")},
               "2024-03-10T10:00:00+01:00");
    // "6" gone, "1" approved, an account of its own.
    a.download({withProgramAndSubId("1", "freigegeben", "10,00", "2024-03-05", "Shop", "s1"),
                withProgramAndSubId("2", "freigegeben", "20,00", "2024-03-06", "Laden", ""),
                withProgramAndSubId("3", "storniert", "5,00", "2024-02-20", "Shop", "s2"),
                withProgramAndSubId("4", "in Prüfung", "7,00", "2024-03-07", "", "s1"),
                withProgramAndSubId("5", "offen", "3,00", "", "Shop", "tab\there")},
               "2024-03-11T10:00:00+01:00");
    // A report for another account must not make the first account's rows count as gone: "1", "2"
    // and "4" are still in the total expected below, next to "9".
    a.download({withProgramAndSubId("9", "offen", "50,00", "2024-03-09", "Shop", "s9")}, "2024-03-11T11:00:00+01:00",
               "bert");
    // Pounds beside euros, paid and not, in an account of a network that says so.
    a.downloadCurrencies({{"G1", "freigegeben", "2024-03-05", "12,00", "GBP", "ja"},
                          {"G2", "freigegeben", "2024-03-06", "5,00", "GBP", "nein"},
                          {"G3", "offen", "2024-03-07", "2,00", "GBP", "nein"},
                          {"E1", "freigegeben", "2024-03-06", "3,50", "EUR", "nein"},
                          {"E2", "offen", "2024-03-08", "1,00", "", "?"}},
                         "2024-03-11T12:00:00+01:00", "awin");
    // One for each of the four downloads above. Stopping here keeps a failed push from showing up
    // as a long list of differing figures.
    ASSERT_EQ(push(a).pushed, 4);

    const AnalysisRows team = readTeamRows(conninfo());
    const AnalysisRows local = AnalysisRows::read(a.history());
    // A differing row count makes the comparisons below pointless, so the test ends here in that
    // case.
    ASSERT_EQ(team.size(), local.size());
    // The queries vary network, account, period, step and currency. The second, limited to
    // "konto", leaves out "9" of "bert", reaches back to "3" in February and cuts the sub-ids to
    // one, which brings the left-out count into play. The third covers a whole week, Monday 4 to
    // Sunday 10 March 2024, over both networks.
    for (const AnalysisQuery& q :
         {AnalysisQuery{.network = std::string("superclix"),
                        .account = std::nullopt,
                        .fromDay = daysFromCivil(2024, 3, 1),
                        .toDay = daysFromCivil(2024, 3, 31),
                        .granularity = Granularity::Day},
          AnalysisQuery{.network = std::string("superclix"),
                        .account = std::string("konto"),
                        .fromDay = daysFromCivil(2024, 1, 1),
                        .toDay = daysFromCivil(2024, 6, 30),
                        .granularity = Granularity::Month,
                        .subIdLimit = 1},
          AnalysisQuery{.network = std::nullopt,
                        .account = std::nullopt,
                        .fromDay = daysFromCivil(2024, 3, 4), .toDay = daysFromCivil(2024, 3, 10),
                        .granularity = Granularity::Week},
          AnalysisQuery{.network = std::string("waehrungsnetz"),
                        .account = std::nullopt,
                        .fromDay = daysFromCivil(2024, 3, 1),
                        .toDay = daysFromCivil(2024, 3, 31),
                        .granularity = Granularity::Day,
                        .currency = "GBP"},
          AnalysisQuery{.network = std::nullopt,
                        .account = std::nullopt,
                        .fromDay = daysFromCivil(2024, 3, 1),
                        .toDay = daysFromCivil(2024, 3, 31),
                        .granularity = Granularity::Month,
                        .currency = "GBP"}}) {
        SCOPED_TRACE(q.fromDay);
        SCOPED_TRACE(q.currency);
        EXPECT_EQ(lines(analyse(team, q)), lines(analyse(local, q)));
    }
    // Amounts are in cents: 10,00 + 20,00 + 7,00 + 50,00 is 8700. "1" and "2" make the 3000
    // approved, "9" the 5000 open; the 700 of "4" is in the commission but in no status, so the
    // parts don't add up to the whole.
    EXPECT_EQ(lines(analyse(team, {.network = std::string("superclix"),
                                   .account = std::nullopt,
                                   .fromDay = daysFromCivil(2024, 3, 1),
                                   .toDay = daysFromCivil(2024, 3, 31)}))
                  .front(),
              "current 4 8700 3000 5000 0 40000 0");  // 1, 2, 4 ("in Prüfung": none of the three), 9; 6 is gone
    // G1, G2, G3: the pounds alone; G2 approved and not paid.
    EXPECT_EQ(lines(analyse(team, {.network = std::string("waehrungsnetz"),
                                   .account = std::nullopt,
                                   .fromDay = daysFromCivil(2024, 3, 1),
                                   .toDay = daysFromCivil(2024, 3, 31),
                                   .currency = "GBP"}))
                  .front(),
              "current 3 1900 1700 200 0 30000 500");
    // E1 and E2 beside the Superclix euros: 3,50 approved and not paid.
    EXPECT_EQ(lines(analyse(team, {.network = std::string("waehrungsnetz"),
                                   .account = std::nullopt,
                                   .fromDay = daysFromCivil(2024, 3, 1),
                                   .toDay = daysFromCivil(2024, 3, 31)}))
                  .front(),
              "current 2 450 350 100 0 20000 350");
}

}  // namespace
}  // namespace zelminor::test

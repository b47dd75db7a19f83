// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/SqliteShell.h"
#include "value/Values.h"

namespace zelminor {
namespace {

using test::sqliteShell;

// Evaluated by the sqlite3 shell, a reader that shares no code with us.
std::string sqlValue(const std::string& expression) {
    const auto rows = sqliteShell(":memory:", "SELECT " + expression + ";");
    // Anything but exactly one row becomes a text such as "(0 rows)", which equals no expected
    // value and shows the reason in the failure message.
    return rows.size() == 1 ? rows[0] : "(" + std::to_string(rows.size()) + " rows)";
}

TEST(StatusWords, EachCodeHasItsWordInCppAndInSql) {
    const struct {
        std::uint8_t code;
        const char* word;
    } cases[] = {{kApproved, "freigegeben"}, {kOpen, "offen"}, {kCancelled, "storniert"}, {kOtherStatus, "in Prüfung"}};
    for (const auto& c : cases) {
        // The second argument counts only for kOtherStatus; the three known codes return their own
        // word although "in Prüfung" is passed as well.
        EXPECT_EQ(statusText(c.code, "in Prüfung"), c.word) << int(c.code);
        // The SQL form takes expressions, not values: the code goes in as a bare number and the
        // word as a quoted literal.
        EXPECT_EQ(sqlValue(statusTextSql(std::to_string(c.code), "'in Prüfung'")), c.word) << int(c.code);
    }
    // A code past the table is the report's own word, in SQL as in C++.
    EXPECT_EQ(statusText(7, "x"), "x");
    EXPECT_EQ(sqlValue(statusTextSql("7", "'x'")), "x");
}

TEST(ChangeKinds, NamesLabelsAndTheCheckComeFromOneTable) {
    const struct {
        ChangeKind kind;
        const char *name, *label, *countLabel;
    } cases[] = {{ChangeKind::New, "new", "neu", "neu"},
                 {ChangeKind::Status, "status", "Status", "Status geändert"},
                 {ChangeKind::Amount, "amount", "Betrag", "Betrag geändert"},
                 {ChangeKind::Gone, "gone", "entfallen", "entfallen"}};
    // A kind added to the table without a case here fails at once instead of going untested.
    ASSERT_EQ(std::size(kChangeKinds), std::size(cases));
    for (const auto& c : cases) {
        // These are C strings, so the characters are compared; EXPECT_EQ would compare pointers.
        EXPECT_STREQ(changeKindName(c.kind), c.name);
        EXPECT_EQ(changeKindNamed(c.name), c.kind) << c.name;
        EXPECT_STREQ(changeKindLabel(c.name), c.label);
        EXPECT_STREQ(changeKindInfo(c.kind).countLabel, c.countLabel);
        // The list must fit between the brackets of an SQL IN as it stands; sqlite answers 1 for a
        // member and 0 for any other name.
        EXPECT_EQ(sqlValue("'" + std::string(c.name) + "' IN (" + changeKindNamesSql() + ")"), "1") << c.name;
    }
    EXPECT_EQ(changeKindNamed("other"), std::nullopt);
    EXPECT_EQ(sqlValue("'other' IN (" + changeKindNamesSql() + ")"), "0");
}

TEST(Days, TheReportsFormsAtTheirBounds) {
    // A Day counts from 1970-01-01 as 0, and a time of day is checked but does not move it. Years
    // run from 1900 to 9999. 2000 has a 29 February, 1900 and 2100 have none. Second 60 passes as
    // a leap second; second 61, minute 60 and hour 24 do not, nor does a space or colon with
    // nothing after it.
    const struct {
        const char* text;
        std::optional<Day> day;
    } cases[] = {
        {"01.01.1900", daysFromCivil(1900, 1, 1)},
        {"31.12.1899", std::nullopt},
        {"9999-12-31", daysFromCivil(9999, 12, 31)},
        {"29.02.2000", daysFromCivil(2000, 2, 29)},
        {"1900-02-29", std::nullopt},
        {"2100-02-29", std::nullopt},
        {"31.04.2024", std::nullopt},
        {"00.01.2024", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"1970-01-01", 0},
        {"1969-12-31 23:59:59", -1},
        {"31.12.2024 23:59", daysFromCivil(2024, 12, 31)},
        {"2024-06-30 23:59:60", daysFromCivil(2024, 6, 30)},
        {"2024-06-30 23:60", std::nullopt},
        {"2024-06-30 24:00", std::nullopt},
        {"2024-06-30 12:00:", std::nullopt},
        {"2024-06-30 ", std::nullopt},
        {"30.06.2024 12:00:61", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDay(c.text), c.day) << c.text;
}

TEST(Days, OnlyTheBareIsoFormNamesAPeriodsDay) {
    EXPECT_EQ(parseIsoDay("2024-03-31"), daysFromCivil(2024, 3, 31));
    // The first two name a real day in another form. The rest are a day February lacks, one before
    // 1900, and no text at all.
    for (const char* text : {"31.03.2024", "2024-03-31 00:00", "2024-02-30", "1899-12-31", ""})
        EXPECT_EQ(parseIsoDay(text), std::nullopt) << text;
}

TEST(Days, TextAndCivilDateAgreeWithAPlainCalendarWalk) {
    // Day by day from 1900-01-01 to 2100-12-31, months counted by hand.
    int y = 1900, m = 1, d = 1;
    // The year ends the loop, not the day number: the walk stops when its own calendar reaches
    // 2101.
    for (Day day = daysFromCivil(1900, 1, 1); y <= 2100; ++day) {
        char expected[40];
        std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", y, m, d);
        // Fatal on purpose: one wrong day would otherwise repeat itself over some 73,000 days.
        ASSERT_EQ(dayText(day), expected);
        ASSERT_EQ(parseDay(expected), day) << expected;
        ASSERT_EQ(civilOf(day), (CivilDate{y, m, d})) << expected;
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        const int length = m == 2 ? (leap ? 29 : 28) : (m == 4 || m == 6 || m == 9 || m == 11) ? 30 : 31;
        // Day before month before year, so that one step carries all the way: after 31 December d
        // is 32, then m is 13, then the next year's 1 January.
        if (++d > length) d = 1, ++m;
        if (m > 12) m = 1, ++y;
    }
}

TEST(Periods, TheEndIsTheDownloadDayWhereTheNetworkSaysSo) {
    // The flag chooses between the two days: true takes the last argument, false the one before
    // it.
    EXPECT_EQ(periodEnd(true, 100, 120), 120);
    EXPECT_EQ(periodEnd(false, 100, 120), 100);
}

TEST(Changes, GoneOnlyForAStoredRowInsideThePeriodBothBoundsIncluded) {
    const Period period{100, 130};
    const struct {
        const char* name;
        std::optional<std::int64_t> day;
        bool alreadyGone;
        Period period;
        bool gone;
    } cases[] = {
        {"first_day", 100, false, period, true},
        {"last_day", 130, false, period, true},
        {"day_before", 99, false, period, false},
        {"day_after", 131, false, period, false},
        {"no_day", std::nullopt, false, period, false},
        {"already_gone", 110, true, period, false},
        {"period_unknown", 110, false, Period{}, false},
        {"start_unknown", 110, false, Period{std::nullopt, 130}, false},
    };
    for (const auto& c : cases) {
        // A row as the history holds it; only its day, its gone mark and the period vary from case
        // to case.
        const Standing stored{.status = kOpen, .word = {}, .commission = 100, .revenue = 1000, .day = c.day,
                              .gone = c.alreadyGone};
        // A null second argument means the new download lacks the row. It is gone only if its day
        // is known, both bounds are known and enclose it, and it was not gone before: with 100 to
        // 130, day 130 counts and 131 does not.
        const ChangeVerdict v = changeOf(&stored, nullptr, c.period);
        EXPECT_EQ(v.gone, c.gone) << c.name;
        EXPECT_FALSE(v.isNew || v.status || v.amount) << c.name;
    }
}

Standing standingOf(std::uint8_t status, std::string_view word, std::optional<Cents> commission,
                    std::optional<Cents> revenue, bool gone = false) {
    // Day 110 lies inside the period 100 to 130 used below, so the day never decides these cases.
    return {.status = status, .word = word, .commission = commission, .revenue = revenue, .day = 110, .gone = gone};
}

TEST(Changes, StatusAmountNewAndBackAgain) {
    const Standing open = standingOf(kOpen, {}, 100, 1000);
    const struct {
        const char* name;
        Standing stored, now;
        bool isNew, status, amount;
    } cases[] = {
        {"unchanged", open, open, false, false, false},
        {"status", open, standingOf(kApproved, {}, 100, 1000), false, true, false},
        {"commission", open, standingOf(kOpen, {}, 101, 1000), false, false, true},
        {"revenue_alone", open, standingOf(kOpen, {}, 100, std::nullopt), false, false, true},
        {"both", open, standingOf(kCancelled, {}, 0, 1000), false, true, true},
        {"other_word", standingOf(kOtherStatus, "in Prüfung", 100, 1000), standingOf(kOtherStatus, "gesperrt", 100, 1000),
         false, true, false},
        // A known status's own spelling is no change of status.
        {"own_spelling", open, standingOf(kOpen, "Offen", 100, 1000), false, false, false},
        {"back_again", standingOf(kOpen, {}, 100, 1000, true), standingOf(kApproved, {}, 100, 1000), true, false,
         false},
    };
    for (const auto& c : cases) {
        // A row that was gone and returns is new and nothing else: in back_again the status also
        // goes from open to approved, yet status stays false. An amount change is a difference in
        // commission or revenue, including a revenue that is now missing.
        const ChangeVerdict v = changeOf(&c.stored, &c.now, Period{100, 130});
        EXPECT_EQ(v.isNew, c.isNew) << c.name;
        EXPECT_EQ(v.status, c.status) << c.name;
        EXPECT_EQ(v.amount, c.amount) << c.name;
        EXPECT_FALSE(v.gone) << c.name;
    }
    // Without a stored row the verdict is new even when the period is unknown.
    EXPECT_TRUE(changeOf(nullptr, &open, Period{}).isNew);
}

TEST(Cents, GermanTextAtTheEdges) {
    EXPECT_EQ(euroText(0), "0,00 €");
    // Less than one euro still carries its sign, although the euro part is 0.
    EXPECT_EQ(euroText(-1), "-0,01 €");
    EXPECT_EQ(euroText(99999), "999,99 €");
    // Grouping starts at 1000 euros, which is 100000 cents.
    EXPECT_EQ(euroText(100000), "1.000,00 €");
    // The smallest value has no positive counterpart in 64 bits, so simply negating it would
    // overflow; its last two digits, 08, are the cents.
    EXPECT_EQ(euroText(INT64_MIN), "-92.233.720.368.547.758,08 €");
    EXPECT_EQ(groupedCount(0), "0");
    EXPECT_EQ(groupedCount(999), "999");
    EXPECT_EQ(groupedCount(1000), "1.000");
    EXPECT_EQ(groupedCount(-1000000), "-1.000.000");
    // The same number as a plain count, so the groups fall at other places than in the euro text.
    EXPECT_EQ(groupedCount(INT64_MIN), "-9.223.372.036.854.775.808");
}

}  // namespace
}  // namespace zelminor

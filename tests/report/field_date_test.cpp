// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/FieldDate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "tests/support/ExpectError.h"
#include "tests/support/ScopedEnv.h"
#include "text/Error.h"

namespace zelminor {
namespace {

// Checks how dates are written to and read from field text, and how local midnight and today's
// date follow the time zone. Reading takes today's date as an argument, so a year left out or
// given with two digits is resolved against a fixed day and not the clock. The time tests run
// under a fixture that sets the zone to Berlin.
constexpr CivilDate kToday{2013, 6, 5};

TEST(FieldDateTest, FieldTextIsIsoWhateverTheDate) {
    EXPECT_EQ(DateToFieldText({2013, 6, 5}), "2013-06-05");
    EXPECT_EQ(DateToFieldText({2012, 12, 31}), "2012-12-31");
    // A year below 1000 is padded to four digits.
    EXPECT_EQ(DateToFieldText({987, 1, 2}), "0987-01-02");
}

// The error names the date as day.month.year, put together from the parts as typed: "2013-06" has
// no third part and gives ".06.2013", while "2012/01/01" has no known separator, so all of it
// lands in the year's place after two empty parts.
struct ReadCase {
    const char* name;
    const char* text;
    std::optional<CivilDate> date;  // nothing: dateError
    const char* rebuilt = "";       // the text the error names
};

TEST(FieldDateTest, FieldTextToDate) {
    // With 2013 as today, two-digit years fall between 1963 and 2062: 62 is read as 2062 and 63 as
    // 1963.
    const ReadCase cases[] = {
        {"iso", "2013-06-05", CivilDate{2013, 6, 5}},
        {"round_trip_default", "2012-01-01", CivilDate{2012, 1, 1}},
        {"dots_work_too", "2013.06.05", CivilDate{2013, 6, 5}},
        {"spaces_around", " 2013 - 6 -5 ", CivilDate{2013, 6, 5}},
        {"fourth_part_ignored", "2013-06-05-17", CivilDate{2013, 6, 5}},
        {"two_numbers_take_this_year", "-06-05", CivilDate{2013, 6, 5}},
        {"two_digit_year_in_window", "62-01-02", CivilDate{2062, 1, 2}},
        {"two_digit_year_last_century", "63-01-02", CivilDate{1963, 1, 2}},
        {"one_digit_year", "0-03-04", CivilDate{2000, 3, 4}},
        {"three_digit_year_as_is", "013-03-04", CivilDate{13, 3, 4}},
        {"leap_day", "2012-02-29", CivilDate{2012, 2, 29}},
        {"leap_day_400", "2000-02-29", CivilDate{2000, 2, 29}},
        {"slashes", "2012/01/01", std::nullopt, "..2012/01/01"},
        {"no_leap_day", "2013-02-29", std::nullopt, "29.02.2013"},
        {"no_leap_day_100", "1900-02-29", std::nullopt, "29.02.1900"},
        {"month_13", "2013-13-01", std::nullopt, "01.13.2013"},
        {"day_zero", "2013-06-00", std::nullopt, "00.06.2013"},
        {"day_31_in_june", "2013-06-31", std::nullopt, "31.06.2013"},
        {"year_zero", "0000-01-01", std::nullopt, "01.01.0000"},
        {"year_and_month_only", "2013-06", std::nullopt, ".06.2013"},
        {"empty", "", std::nullopt, ".."},
        {"letters", "2013-06-05x", std::nullopt, "05x.06.2013"},
        {"tab_is_no_space", "2013-06-\t5", std::nullopt, "\t5.06.2013"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.date) {
            EXPECT_EQ(FieldTextToDate(c.text, kToday), *c.date);
        } else {
            test::expectError([&] { FieldTextToDate(c.text, kToday); },
                              "''" + std::string(c.rebuilt) + "'' ist kein g\xC3\xBCltiges Datum");
        }
    }
}

TEST(FieldDateTest, YearWindowMovesWithToday) {
    // The window starts 50 years before today: from 2100 it runs from 2050 to 2149, so 49 goes
    // forward and 50 goes back.
    EXPECT_EQ(FieldTextToDate("49-01-01", {2100, 1, 1}), (CivilDate{2149, 1, 1}));
    EXPECT_EQ(FieldTextToDate("50-01-01", {2100, 1, 1}), (CivilDate{2050, 1, 1}));
    // The year left out comes from today, so 29 February is valid in 2012 and an error in 2013.
    EXPECT_EQ(FieldTextToDate("-02-29", {2012, 7, 1}), (CivilDate{2012, 2, 29}));
    EXPECT_THROW(FieldTextToDate("-02-29", {2013, 7, 1}), Error);
}

// Local time by the zone's rules, summer and winter; TZ restored afterwards.
class BerlinTime : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so the zone is set before the body runs and lasts
    // as long as this object.
    test::ScopedTimeZone berlin_{"Europe/Berlin"};
};

TEST_F(BerlinTime, MidnightStamps) {
    EXPECT_EQ(localMidnightUnixStamp({2013, 6, 5}), 1370383200);  // summer: 22:00 UTC the day before
    EXPECT_EQ(localMidnightUnixStamp({2012, 1, 1}), 1325372400);  // winter: 23:00 UTC
    // Above 2147483647, the largest signed 32-bit value.
    EXPECT_EQ(localMidnightUnixStamp({2040, 1, 1}), 2208985200);  // beyond 32 bits
}

TEST_F(BerlinTime, TodayByLocalClock) {
    using namespace std::chrono;
    // 2013-06-04 22:30 UTC is already 5 June in Berlin.
    EXPECT_EQ(localToday(system_clock::time_point(seconds(1370385000))), (CivilDate{2013, 6, 5}));
    // One second before the midnight stamp 1370383200, so still the day before.
    EXPECT_EQ(localToday(system_clock::time_point(seconds(1370383199))), (CivilDate{2013, 6, 4}));
}

}  // namespace
}  // namespace zelminor

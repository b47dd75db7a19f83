// SPDX-License-Identifier: GPL-3.0-or-later
// The history tabs' figures as text, and the chart's round axis values.
#include <gtest/gtest.h>

#include "history/merge/TransactionFields.h"
#include "ui/AxisTicks.h"
#include "ui/FigureText.h"

namespace zelminor::test {
namespace {

// Compares the texts made from counts, dates, shares and change counts, and the ticks of the euro
// axis, with tables of expected results. The functions are called directly with plain values, so
// no window is needed and the tests share no state.
TEST(FigureText, CountsGroupThreeDigitsWithAFullStop) {
    const struct {
        std::int64_t value;
        const char *plain, *signedText;
    } cases[] = {
        {0, "0", "0"},
        {999, "999", "+999"},
        {1000, "1.000", "+1.000"},
        {988889, "988.889", "+988.889"},
        {1000000, "1.000.000", "+1.000.000"},
        {-1234, "-1.234", "-1.234"},
        {INT64_MAX, "9.223.372.036.854.775.807", "+9.223.372.036.854.775.807"},
    };
    // Zero gets no sign, and a negative value reads the same in both forms. INT64_MAX shows that
    // grouping holds up to the type's largest value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(countText(c.value), c.plain);
        EXPECT_EQ(signedCountText(c.value), c.signedText);
    }
}

TEST(FigureText, DatesAsDayMonthYear) {
    EXPECT_EQ(dateText(*parseDay("2026-11-01")), "01.11.2026");
    EXPECT_EQ(dateText(*parseDay("1999-12-31")), "31.12.1999");
    // dateText needs only a leading ISO day, stampText a time as well: a bare 2026-11-01 becomes
    // 01.11.2026 as a date but stays unchanged as a stamp. Seconds and zone offset are dropped
    // without conversion, so 08:15:00+01:00 gives 08:15. Text of another shape comes back as it
    // was.
    const struct {
        const char *iso, *date, *stamp;
    } cases[] = {
        {"2026-11-27T08:15:00+01:00", "27.11.2026", "27.11.2026 08:15"},
        {"2026-11-27 08:15", "27.11.2026", "27.11.2026 08:15"},
        {"2026-11-01", "01.11.2026", "2026-11-01"},
        {"", "", ""},
        {"27.11.2026", "27.11.2026", "27.11.2026"},
        {"2026-1-027", "2026-1-027", "2026-1-027"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iso);
        EXPECT_EQ(dateText(std::string_view(c.iso)), c.date);
        EXPECT_EQ(stampText(c.iso), c.stamp);
    }
}

TEST(FigureText, AShareInPercentWithADecimalCommaAndNoneAsADash) {
    // The argument is a ratio: 0.1225 is 12,25 %, whose half rounds up to 12,3, and 12.345 is
    // 1.234,5 %.
    EXPECT_EQ(percentText(0.1225), "12,3 %");
    EXPECT_EQ(percentText(0.0), "0,0 %");
    EXPECT_EQ(percentText(12.345), "1.234,5 %");
    EXPECT_EQ(percentText(std::nullopt), "–");
}

TEST(FigureText, ChangeCountsNameEveryKindWithGroupedCounts) {
    ChangeCounts c;
    c.newCount = 1000000;
    c.newCents = 123456;
    c.approvedCount = 5;
    c.approvedCents = 2000;
    c.cancelledCount = 2;
    c.cancelledCents = 750;
    c.amountCount = 1;
    c.goneCount = 12345;
    // Amounts are held in cents, so 123456 reads 1.234,56 €. Changed and vanished entries carry a
    // count only.
    EXPECT_EQ(changeCountsText(c), "1.000.000 neu (1.234,56 €) · 5 freigegeben (20,00 €) · 2 storniert (7,50 €) · "
                                   "1 Betrag geändert · 12.345 entfallen");
}

// The rule's steps (1, 2, 2,5, 5 times a power of ten) and its labels, for
// the largest values a chart meets, against tables worked out by hand.
TEST(AxisTicks, RoundStepsFromZeroToTheFirstAtOrAboveTheLargestValue) {
    // In these cases the step is the smallest that reaches the value in at most four steps, but
    // not below one cent. For 12.5 a step of 2,50 would need five, so 5 is taken and the axis ends
    // at 15.
    const struct {
        double largest;
        QStringList labels;
    } cases[] = {
        {151.60, {"0 €", "50 €", "100 €", "150 €", "200 €"}},
        {150.0, {"0 €", "50 €", "100 €", "150 €"}},
        {137.9, {"0 €", "50 €", "100 €", "150 €"}},
        {100.0, {"0 €", "25 €", "50 €", "75 €", "100 €"}},
        {12.5, {"0 €", "5 €", "10 €", "15 €"}},
        {9.0, {"0 €", "2,50 €", "5,00 €", "7,50 €", "10,00 €"}},
        {0.8, {"0 €", "0,20 €", "0,40 €", "0,60 €", "0,80 €"}},
        {0.01, {"0 €", "0,01 €"}},
        {0.03, {"0 €", "0,01 €", "0,02 €", "0,03 €"}},
        {4321.0, {"0 €", "2.000 €", "4.000 €", "6.000 €"}},
        {1.4e6, {"0 €", "0,5 Mio. €", "1,0 Mio. €", "1,5 Mio. €"}},
        {19991536.0, {"0 €", "5 Mio. €", "10 Mio. €", "15 Mio. €", "20 Mio. €"}},
        {900000.0, {"0 €", "0,25 Mio. €", "0,50 Mio. €", "0,75 Mio. €", "1,00 Mio. €"}},
        {999999.0, {"0 €", "0,25 Mio. €", "0,50 Mio. €", "0,75 Mio. €", "1,00 Mio. €"}},
        {600000.0, {"0 €", "200.000 €", "400.000 €", "600.000 €"}},
        {0.0, {"0 €", "0,25 €", "0,50 €", "0,75 €", "1,00 €"}},
        {-5.0, {"0 €", "0,25 €", "0,50 €", "0,75 €", "1,00 €"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.largest);
        const AxisTicks t = euroAxisTicks(c.largest);
        // The axis end decides the unit, not the value: 900000 ends at 1,00 Mio. €, while 600000
        // ends on itself and stays in plain euros.
        EXPECT_EQ(t.labels, c.labels);
        ASSERT_EQ(t.values.size(), static_cast<std::size_t>(t.labels.size()));
        EXPECT_EQ(t.values.front(), 0.0);
        // Zero and negative values get a fixed axis up to 1,00 €, where the check for an empty top
        // step cannot hold.
        if (c.largest <= 0) continue;
        EXPECT_GE(t.end(), c.largest) << "every value on the axis";
        EXPECT_LT(t.end() - t.step, c.largest) << "no empty step at the top";
    }
}

}  // namespace
}  // namespace zelminor::test

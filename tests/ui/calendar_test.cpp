// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QTextCharFormat>

#include <functional>
#include <vector>

#include "tests/ui/CalendarDriver.h"
#include "ui/RangeCalendar.h"

namespace zelminor::test {
namespace {

// Drives a shown calendar with mouse and keyboard gestures through CalendarDriver, then reads back
// the selected period and the highlighted days. SetUp gives the calendar a fixed size and waits
// until its window is exposed, so that the gestures meet a laid-out widget. The driver refers to
// the calendar and is therefore declared after it.
class RangeCalendarTest : public ::testing::Test {
protected:
    void SetUp() override {
        calendar.resize(191, 160);
        calendar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&calendar));
        ASSERT_TRUE(driver.found());
    }
    RangeCalendar calendar;
    CalendarDriver driver{calendar};
};

TEST_F(RangeCalendarTest, StartsWithFifthOfJune2013) {
    EXPECT_EQ(calendar.firstSelected(), QDate(2013, 6, 5));
    EXPECT_EQ(calendar.lastSelected(), QDate(2013, 6, 5));
    EXPECT_EQ(calendar.monthShown(), 6);
    EXPECT_EQ(calendar.yearShown(), 2013);
}

TEST_F(RangeCalendarTest, MouseGesturesSelectAPeriod) {
    struct Case {
        const char* name;
        std::function<void(CalendarDriver&)> gesture;
        int first, last;  // days of June 2013
    };
    // The last day without a shift gesture is the anchor. Click 10, then shift+click 20 selects 10
    // to 20; shift+click 4 then gives 4 to 10, not 4 to 20. A plain arrow moves on from the day
    // reached: 5, shift+right to 6, then right selects 7 alone.
    const std::vector<Case> cases{
        {"click", [](CalendarDriver& d) { d.click(12); }, 12, 12},
        {"shift+click later", [](CalendarDriver& d) { d.click(3); d.click(9, Qt::ShiftModifier); }, 3, 9},
        {"shift+click earlier", [](CalendarDriver& d) { d.click(9); d.click(3, Qt::ShiftModifier); }, 3, 9},
        {"shift+click twice keeps the anchor",
         [](CalendarDriver& d) { d.click(10); d.click(20, Qt::ShiftModifier); d.click(4, Qt::ShiftModifier); }, 4, 10},
        {"drag", [](CalendarDriver& d) { d.drag(3, 9); }, 3, 9},
        {"plain click ends a period", [](CalendarDriver& d) { d.click(3); d.click(9, Qt::ShiftModifier); d.click(15); }, 15, 15},
        {"shift+arrows extend",
         [](CalendarDriver& d) { d.click(5); d.key(Qt::Key_Right, Qt::ShiftModifier); d.key(Qt::Key_Right, Qt::ShiftModifier); }, 5, 7},
        {"plain arrow after a period",
         [](CalendarDriver& d) { d.click(5); d.key(Qt::Key_Right, Qt::ShiftModifier); d.key(Qt::Key_Right); }, 7, 7},
        {"click on the period's last day ends it",
         [](CalendarDriver& d) { d.click(3); d.click(9, Qt::ShiftModifier); d.click(9); }, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one calendar, so the selection is put back to 5 June to keep one
        // gesture's anchor out of the next.
        calendar.setSelectedRange(QDate(2013, 6, 5), QDate(2013, 6, 5));
        c.gesture(driver);
        EXPECT_EQ(calendar.firstSelected(), QDate(2013, 6, c.first));
        EXPECT_EQ(calendar.lastSelected(), QDate(2013, 6, c.last));
    }
}

TEST_F(RangeCalendarTest, PaintsExactlyThePeriod) {
    // A first period from 3 to 9 is selected and then replaced, so the loop also catches
    // highlighting left behind on the old days.
    driver.click(3);
    driver.click(9, Qt::ShiftModifier);
    driver.click(12);
    driver.click(14, Qt::ShiftModifier);
    const QBrush highlight = calendar.palette().brush(QPalette::Highlight);
    for (int day = 1; day <= 30; ++day) {
        SCOPED_TRACE(day);
        const bool inPeriod = day >= 12 && day <= 14;
        EXPECT_EQ(calendar.dateTextFormat(QDate(2013, 6, day)).background() == highlight, inPeriod);
    }
}

}  // namespace
}  // namespace zelminor::test

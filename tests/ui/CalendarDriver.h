// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drives a calendar the way a user does: mouse events on its day view.
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/RangeCalendar.h"

namespace zelminor::test {

class CalendarDriver {
public:
    explicit CalendarDriver(RangeCalendar& calendar)
        : view_(calendar.findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"))) {}

    bool found() const { return view_ != nullptr; }

    // The centre of the given day of the month on show.
    QPoint dayPoint(int day) const {
        QAbstractItemModel* model = view_->model();
        bool inMonth = false;
        for (int r = 0; r < model->rowCount(); ++r) {
            for (int c = 0; c < model->columnCount(); ++c) {
                const QModelIndex index = model->index(r, c);
                bool isNumber = false;
                const int shown = index.data().toString().toInt(&isNumber);
                if (!isNumber) continue;
                if (shown == 1) {
                    if (inMonth) return {};  // next month begins
                    inMonth = true;
                }
                if (inMonth && shown == day) return view_->visualRect(index).center();
            }
        }
        return {};
    }

    void click(int day, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(view_->viewport(), Qt::LeftButton, modifiers, dayPoint(day));
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(view_, key, modifiers); }

    void drag(int fromDay, int toDay) {
        QWidget* viewport = view_->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, dayPoint(fromDay));
        // QTest::mouseMove sends no button state; the move must carry the pressed button.
        QMouseEvent move(QEvent::MouseMove, dayPoint(toDay), viewport->mapToGlobal(dayPoint(toDay)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, dayPoint(toDay));
    }

private:
    QTableView* view_;
};

}  // namespace zelminor::test

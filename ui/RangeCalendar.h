// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MonthCalendar1: a month calendar that selects a period. A click selects
// one day; shift+click and dragging with the button held extend the period
// from the day first clicked, as do the arrow keys with shift. The period
// is painted with the highlight colour.
//
// QCalendarWidget knows only a single selected day, and commits it on the
// button's release. This class takes the mouse on the day view itself,
// keeps the period, and hands the calendar the day last touched so that
// keyboard moves go on from there.
#include <QCalendarWidget>
#include <QDate>

class QTableView;

namespace zelminor {

class RangeCalendar final : public QCalendarWidget {
    Q_OBJECT
public:
    explicit RangeCalendar(QWidget* parent = nullptr);

    QDate firstSelected() const { return first_; }
    QDate lastSelected() const { return last_; }

    // Selects the days from..to (in either order) and shows the month of `to`.
    void setSelectedRange(QDate from, QDate to);

    // The day the day view shows at a point of its viewport; invalid for
    // the weekday header and outside the days.
    QDate dateAt(QPoint viewportPoint) const;

signals:
    void rangeChanged(QDate first, QDate last);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool mouseEvent(QEvent* event);
    void dayChanged();
    void selectSingle(QDate date);
    void extendTo(QDate date);
    void showDay(QDate date);
    void paintRange();

    QTableView* view_ = nullptr;
    QDate anchor_, first_, last_;
    QDate paintedFirst_, paintedLast_;
    bool dragging_ = false;  // the left button went down on a day
    bool shiftKey_ = false;  // the last key pressed on the day view came with shift
    bool showing_ = false;   // the calendar's own day is being set from here
};

}  // namespace zelminor

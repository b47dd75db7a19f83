// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/RangeCalendar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QTableView>
#include <QTextCharFormat>

#include <utility>

namespace zelminor {

// Lets a calendar built for a single selected day hold a period. An event filter on the inner day
// view takes the mouse gestures and notes the shift key, while day changes made by the calendar
// itself, such as arrow keys, arrive in dayChanged. Both routes end in selectSingle or extendTo,
// which set the period around anchor_ and leave it to paintRange to show and announce it. The
// calendar's own day is set through showDay, so that this is not taken for a new selection.
RangeCalendar::RangeCalendar(QWidget* parent) : QCalendarWidget(parent) {
    setGridVisible(false);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    view_ = findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    if (view_) {
        view_->installEventFilter(this);
        view_->viewport()->installEventFilter(this);
    }
    connect(this, &QCalendarWidget::selectionChanged, this, &RangeCalendar::dayChanged);
    setSelectedRange(QDate(2013, 6, 5), QDate(2013, 6, 5));
    // Qt's own parts of the calendar come without names; a screen reader
    // would say "button".
    for (const auto& [objectName, name] : {std::pair{"qt_calendar_prevmonth", "Vorheriger Monat"},
                                           {"qt_calendar_nextmonth", "Nächster Monat"},
                                           {"qt_calendar_monthbutton", "Monat wählen"},
                                           {"qt_calendar_yearbutton", "Jahr wählen"},
                                           {"qt_calendar_yearedit", "Jahr"},
                                           {"qt_calendar_calendarview", "Tage des Monats"}})
        if (auto* part = findChild<QWidget*>(QLatin1String(objectName)))
            part->setAccessibleName(QString::fromUtf8(name));
}

// anchor_ keeps `from` even when it is the later day: 10 June to 3 June gives the period 3 to 10
// June, and a later shift+click extends it from the 10th.
void RangeCalendar::setSelectedRange(QDate from, QDate to) {
    showDay(to);
    anchor_ = from;
    first_ = std::min(from, to);
    last_ = std::max(from, to);
    paintRange();
}

QDate RangeCalendar::dateAt(QPoint viewportPoint) const {
    if (!view_) return {};
    const QModelIndex target = view_->indexAt(viewportPoint);
    if (!target.isValid()) return {};
    // The view shows day numbers only. Counting the "1"s up to the cell
    // tells the month: none yet is the month before, the second one starts
    // the month after.
    const QAbstractItemModel* model = view_->model();
    // The count rises before the cell is compared, so a cell showing 1 already belongs to the
    // month it starts. With June 2013 shown, a leading 31 has offset -1 (May), 1 to 30 have 0, and
    // the next 1 has +1 (July).
    int monthOffset = -1;
    for (int r = 0; r < model->rowCount(); ++r) {
        for (int c = 0; c < model->columnCount(); ++c) {
            const QModelIndex index = model->index(r, c);
            bool isDay = false;
            const int day = index.data().toString().toInt(&isDay);
            if (isDay && day == 1) ++monthOffset;
            if (index != target) continue;
            if (!isDay) return {};
            const QDate month = QDate(yearShown(), monthShown(), 1).addMonths(monthOffset);
            const QDate date(month.year(), month.month(), day);
            return (date >= minimumDate() && date <= maximumDate()) ? date : QDate();
        }
    }
    return {};
}

bool RangeCalendar::eventFilter(QObject* watched, QEvent* event) {
    if (view_ && watched == view_->viewport() && mouseEvent(event)) return true;
    // Noted before the view acts on the key, because the selectionChanged that follows makes
    // dayChanged read shiftKey_.
    if (view_ && watched == view_ && event->type() == QEvent::KeyPress)
        shiftKey_ = static_cast<QKeyEvent*>(event)->modifiers().testFlag(Qt::ShiftModifier);
    return QCalendarWidget::eventFilter(watched, event);
}

// True when the event was a gesture on the days, handled here.
bool RangeCalendar::mouseEvent(QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QDate date = dateAt(mouse->position().toPoint());
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (mouse->button() != Qt::LeftButton || !date.isValid()) return false;
        view_->setFocus(Qt::MouseFocusReason);
        dragging_ = true;
        if (mouse->modifiers().testFlag(Qt::ShiftModifier)) extendTo(date);
        else selectSingle(date);
        return true;
    // A move carries no button of its own, so dragging_ tells whether the press began on a day.
    // Off the days the period stays as it is.
    case QEvent::MouseMove:
        if (!dragging_) return false;
        if (date.isValid()) extendTo(date);
        return true;
    default:  // release
        if (!dragging_ || mouse->button() != Qt::LeftButton) return false;
        dragging_ = false;
        // The calendar gets the day only now; setting it in mid-drag could turn the page under the
        // mouse.
        showDay(date.isValid() ? date : last_);
        emit clicked(selectedDate());
        return true;
    }
}

void RangeCalendar::dayChanged() {
    if (showing_) return;
    if (shiftKey_) extendTo(selectedDate());
    else selectSingle(selectedDate());
}

// setSelectedDate emits selectionChanged before it returns. Without the flag, dayChanged would cut
// a period just dragged down to one day.
void RangeCalendar::showDay(QDate date) {
    showing_ = true;
    setSelectedDate(date);
    showing_ = false;
}

void RangeCalendar::selectSingle(QDate date) {
    anchor_ = first_ = last_ = date;
    paintRange();
}

// The anchor stays put, so the period can turn over: with anchor 10, day 14 gives 10 to 14, and
// day 7 then gives 7 to 10.
void RangeCalendar::extendTo(QDate date) {
    if (!anchor_.isValid()) anchor_ = date;
    first_ = std::min(anchor_, date);
    last_ = std::max(anchor_, date);
    paintRange();
}

void RangeCalendar::paintRange() {
    // Painting sets one format per day, so an unchanged period skips it; rangeChanged is emitted
    // either way.
    if (paintedFirst_ != first_ || paintedLast_ != last_) {
        setDateTextFormat(QDate(), QTextCharFormat());  // forget the old period
        QTextCharFormat inRange;
        inRange.setBackground(palette().brush(QPalette::Highlight));
        inRange.setForeground(palette().brush(QPalette::HighlightedText));
        for (QDate d = first_; d.isValid() && d <= last_; d = d.addDays(1)) setDateTextFormat(d, inRange);
        paintedFirst_ = first_;
        paintedLast_ = last_;
    }
    emit rangeChanged(first_, last_);
}

}  // namespace zelminor

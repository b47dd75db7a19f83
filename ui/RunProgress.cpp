// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/RunProgress.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include "ui/RunProgressDialog.h"

namespace zelminor {

namespace {

// Keeps the window alive during a blocking run without letting the user operate it. observe is
// called from the run, shows the state in the dialog once that is due, and lets Qt deliver queued
// events; the filter on the application drops input unless it is aimed at the dialog. A cancel
// only sets a flag, which observe hands back to the run.
bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return true;
    default: return false;
    }
}

// Moves and releases are left out, so that merely passing the mouse over the window does not keep
// raising the dialog.
bool isPress(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::KeyPress || type == QEvent::TouchBegin;
}

}  // namespace

RunProgress::RunProgress(QWidget& window, QString caption, Timing timing)
    : window_(window), caption_(std::move(caption)), timing_(timing) {
    clock_.start();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
}

RunProgress::~RunProgress() {
    // Input that arrived since the last look must not reach the window
    // after the run: take it in while the filter still drops it.
    QCoreApplication::processEvents();
    qApp->removeEventFilter(this);
    dialog_.reset();
    // showDialog replaces the override cursor instead of stacking a second one, so one restore is
    // enough.
    QApplication::restoreOverrideCursor();
}

bool RunProgress::observe(const Progress& progress) {
    const qint64 now = clock_.elapsed();
    // A skipped call still reports a cancel. With pumpEvery at 20, calls at 0, 8 and 25 ms pump at
    // 0 and 25; the initial -1 lets the first call through.
    if (lastPump_ >= 0 && now - lastPump_ < timing_.pumpEvery.count()) return !cancelled_;
    lastPump_ = now;
    if (!dialog_ && now >= timing_.showAfter.count()) showDialog();
    if (dialog_) dialog_->showProgress(describeProgress(progress, host_));
    // The new text is set before this so that it can be painted now, and cancelled_ is read
    // afterwards because a click on "Abbrechen" may be delivered here.
    QCoreApplication::processEvents();
    return !cancelled_;
}

void RunProgress::showDialog() {
    dialog_ = std::make_unique<RunProgressDialog>(&window_, caption_);
    connect(dialog_.get(), &RunProgressDialog::cancelRequested, this, &RunProgress::cancel);
    // The dialog takes input; the cursor tells that it may be used.
    QApplication::changeOverrideCursor(Qt::BusyCursor);
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

// Input reaches the native QWindow first and the widget after it, and both pass the filter, so
// both must be recognised.
bool RunProgress::aimedAtDialog(QObject* target) const {
    if (!dialog_) return false;
    if (auto* widget = qobject_cast<QWidget*>(target)) return widget->window() == dialog_.get();
    if (auto* window = qobject_cast<QWindow*>(target)) return window == dialog_->windowHandle();
    return false;
}

bool RunProgress::eventFilter(QObject* target, QEvent* event) {
    if (!isUserInput(event->type()) || aimedAtDialog(target)) return false;
    // A click or key meant for the window brings the dialog to the front instead.
    if (dialog_ && isPress(event->type())) {
        dialog_->raise();
        dialog_->activateWindow();
    }
    return true;
}

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/RunProgressDialog.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelminor {

namespace {

// Shows one step of a run as text and bar, and turns each way of dismissing the dialog into
// cancelRequested. Nothing here hides the dialog: its owner reacts to the signal and destroys it
// when the run is over.
constexpr int kWidth = 380;

}  // namespace

RunProgressDialog::RunProgressDialog(QWidget* window, const QString& caption)
    : QDialog(window, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      status_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      cancel_(new QPushButton(QStringLiteral("Abbrechen"), this)) {
    setObjectName(QStringLiteral("RunProgress"));
    setWindowTitle(caption);
    setAccessibleName(QStringLiteral("Fortschritt"));
    status_->setObjectName(QStringLiteral("RunProgressStatus"));
    status_->setTextFormat(Qt::PlainText);  // the host comes from a setting
    status_->setMinimumWidth(kWidth);
    bar_->setObjectName(QStringLiteral("RunProgressBar"));
    bar_->setAccessibleName(QStringLiteral("Fortschrittsbalken"));
    bar_->setTextVisible(false);
    cancel_->setObjectName(QStringLiteral("RunProgressCancel"));
    cancel_->setAccessibleName(QStringLiteral("Abbrechen"));
    cancel_->setDefault(true);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(cancel_, QDialogButtonBox::RejectRole);
    // The button's own click is connected; the button box's rejected signal is not used.
    connect(cancel_, &QPushButton::clicked, this, &RunProgressDialog::cancelRequested);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(bar_);
    layout->addWidget(buttons);
    // The dialog follows its layout's size and cannot be resized by hand; kWidth keeps short texts
    // from making it narrow.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The label is touched only when the text differs, which spares a new layout on each call. The
// range is set every time because a step may switch between busy and measured; permille 250 fills
// a quarter.
void RunProgressDialog::showProgress(const ProgressView& view) {
    if (status_->text() != view.text) status_->setText(view.text);
    if (view.permille < 0) {
        bar_->setRange(0, 0);  // busy
    } else {
        bar_->setRange(0, 1000);
        bar_->setValue(view.permille);
    }
}

// QDialog::reject is deliberately not called, as it would hide the dialog while the run goes on.
void RunProgressDialog::reject() { emit cancelRequested(); }

void RunProgressDialog::closeEvent(QCloseEvent* event) {
    // The run decides when the dialog goes: it ends within moments of a cancel.
    event->ignore();
    emit cancelRequested();
}

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dialog a long report run shows over the window: what the run is doing,
// a bar, and "Abbrechen". Escape, Return on the button and the dialog's own
// close button ask to cancel as well; the dialog stays until the run ends.
#include <QDialog>

#include "ui/ProgressText.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace zelminor {

class RunProgressDialog final : public QDialog {
    Q_OBJECT
public:
    RunProgressDialog(QWidget* window, const QString& caption);

    void showProgress(const ProgressView& view);

    QLabel* status() const { return status_; }
    QProgressBar* bar() const { return bar_; }
    QPushButton* cancelButton() const { return cancel_; }

signals:
    void cancelRequested();

public slots:
    void reject() override;  // Escape

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* status_;
    QProgressBar* bar_;
    QPushButton* cancel_;
};

}  // namespace zelminor

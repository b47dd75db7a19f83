// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One report run as the window lives through it. The run blocks the
// window's thread inside its handler; the engine calls observe() often (at
// least every 100 ms), and each call lets Qt handle what has queued up, so
// the window repaints and answers the desktop's liveness checks. While the
// run lasts:
//   - every click, key and wheel turn not aimed at the progress dialog is
//     dropped, also before the dialog shows, so nothing is replayed after
//     the run (Qt's own modality is not used: it would also drop the window
//     manager's request to close the window, which must cancel the run);
//   - the wait cursor shows; after `showAfter` the dialog appears with what
//     the run is doing and "Abbrechen";
//   - cancel() (from the dialog or the window) makes the next observe()
//     return false, which ends the run's step with Cancelled.
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

#include "text/Progress.h"

class QWidget;

namespace zelminor {

class RunProgressDialog;

class RunProgress final : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds showAfter{500};  // short runs look as they always did
        std::chrono::milliseconds pumpEvery{20};   // how often observe() lets Qt work
    };

    RunProgress(QWidget& window, QString caption, Timing timing);
    RunProgress(QWidget& window, QString caption) : RunProgress(window, std::move(caption), Timing{}) {}
    // Drops the input that queued up since the last observe(), then hides
    // the dialog and ends the wait cursor.
    ~RunProgress() override;
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;

    // The service the dialog names while connecting and waiting.
    void setHost(QString host) { host_ = std::move(host); }

    // For ReportContext::progress. Returns false once the run is to stop.
    bool observe(const Progress& progress);
    ProgressObserver observer() {
        return [this](const Progress& p) { return observe(p); };
    }

    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

    // Null until the run has lasted `showAfter`.
    RunProgressDialog* dialog() const { return dialog_.get(); }

protected:
    bool eventFilter(QObject* target, QEvent* event) override;

private:
    void showDialog();
    bool aimedAtDialog(QObject* target) const;

    QWidget& window_;
    QString caption_;
    QString host_;
    Timing timing_;
    QElapsedTimer clock_;
    qint64 lastPump_ = -1;
    bool cancelled_ = false;
    std::unique_ptr<RunProgressDialog> dialog_;
};

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
// window_bench REPORT.csv [SMALL_LINES]
// window_bench --serve FILE --port-fd FD
//
// The program's window, offscreen, pointed at a server in a child process
// that serves REPORT.csv; Download is clicked as a user would click it.
// Prints, each on a line of its own and summed up on the last:
//   - the time from the click to the table and summary painted, for the
//     report and once more after the small report in between;
//   - the resident memory idle, after the report, after a small report of
//     SMALL_LINES lines (default 1000) of the same file, and after the report
//     once more;
//   - Ctrl+C of all rows: the peak while copying and the copied text's size,
//     against idle + table + twice the text;
//   - with the history, the "Auswertung" shown, changed and repainted;
//   - last, the time of a run of the report with 1 % of its statuses changed.
//   result click_ms=... again_ms=... changed_ms=... rss_idle_mib=... rss_report_mib=...
//          rss_small_mib=... copy_peak_mib=... copy_text_mib=... copy_limit_mib=... tab_ms=...
// The served file is a symbolic link the benchmark points at one report or
// the other between runs; the server opens it anew for every request.
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchMemory.h"
#include "bench/ReportCopies.h"
#include "bench/ReportServer.h"
#include "ui/ProgramStart.h"
#include "ui/AnalysisTab.h"
#include "ui/ResultGrid.h"
#include "ui/Unit1.h"

using namespace zelminor::bench;

int main(int argc, char* argv[]) {
    if (argc >= 3 && std::string(argv[1]) == "--serve")
        return zelminor::bench::serveReportFile(argv[2], argc >= 5 ? std::atoi(argv[4]) : 1, false);
    // --no-history: the same runs without the history's step, for comparison.
    const bool keepHistory = !(argc >= 2 && std::string(argv[1]) == "--no-history");
    if (!keepHistory) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [--no-history] REPORT.csv [SMALL_LINES]\n", argv[0]);
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::filesystem::path report = std::filesystem::absolute(argv[1]);
    const long smallLines = argc >= 3 ? std::atol(argv[2]) : 1000;

    std::string folderTemplate = (std::filesystem::temp_directory_path() / "zelminor-window-bench-XXXXXX").string();
    if (!mkdtemp(folderTemplate.data())) return 1;
    const std::filesystem::path work = folderTemplate;
    std::filesystem::create_directories(work / "app");
    std::filesystem::create_directories(work / "keys");
    const std::filesystem::path small = work / "small.csv", served = work / "served.csv",
                                changed = work / "changed.csv";
    writeHead(report, small, smallLines);
    writeWithStatusesChanged(report, changed);
    const auto serve = [&](const std::filesystem::path& file) {
        std::filesystem::remove(served);
        std::filesystem::create_symlink(file, served);
    };
    serve(report);

    int status = 0;
    {
        QApplication app(argc, argv);
        zelminor::installGermanTranslations(app);
        QApplication::setFont(zelminor::programFont());
        zelminor::bench::ReportServerProcess server(std::filesystem::read_symlink("/proc/self/exe").string(),
                                                    served.string(), false);

        std::vector<std::string> errors;
        zelminor::FormOptions options;
        options.appDir = work / "app" / "";
        options.keyFolder = work / "keys";
        options.keepHistory = keepHistory;
        options.settings.superclixBaseUrl = server.baseUrl();
        options.settings.adcellBaseUrl = server.baseUrl();
        options.presenter = [&](QWidget*, const QString& caption, const QString& text, const QString&) {
            errors.push_back((caption + ": " + text).toStdString());
        };
        zelminor::TForm1 form(std::move(options));
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) return 1;
        form.superclixstat->setChecked(true);
        // The report's month, so that the "Auswertung" shows it.
        form.Edit56->setText(QStringLiteral("2024-03-01"));
        form.Edit57->setText(QStringLiteral("2024-03-31"));
        QApplication::processEvents();
        const double idle = currentMiB();

        // The click returns when the run is done; then the table and the
        // summary are painted.
        const auto run = [&] {
            QElapsedTimer timer;
            timer.start();
            QTest::mouseClick(form.Button49, Qt::LeftButton);
            form.StringGrid1->viewport()->repaint();
            form.Memo2->viewport()->repaint();
            QApplication::processEvents();
            return static_cast<double>(timer.nsecsElapsed()) / 1e6;
        };
        const double clickMs = run();
        const int rows = form.StringGrid1->model()->rowCount();
        const double afterReport = currentMiB();
        // The small report under another account, so that the history sees
        // the large one unchanged when it comes again.
        serve(small);
        form.Edit54->setText(QStringLiteral("other"));
        const double smallMs = run();
        const double afterSmall = currentMiB();
        serve(report);
        form.Edit54->setText(QStringLiteral("Username"));
        const double againMs = run();
        const double afterAgain = currentMiB();

        // Ctrl+C of all rows.
        form.StringGrid1->setFocus();
        form.StringGrid1->selectAll();
        QApplication::processEvents();
        const double beforeCopy = currentMiB();
        resetPeak();
        QTest::keyClick(form.StringGrid1, Qt::Key_C, Qt::ControlModifier);
        const double copyPeak = peakMiB();
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        const double textMiB = mime ? static_cast<double>(mime->data("text/plain").size()) / (1024.0 * 1024.0) : 0;
        const double table = afterAgain - idle;
        const double limit = idle + table + 2 * textMiB;
        QApplication::clipboard()->clear();
        QApplication::processEvents();

        // The "Auswertung" after the runs: shown once (the history's rows read,
        // every figure made, the chart drawn), then a change of its
        // granularity (figures and chart anew) and a repaint of the chart alone.
        double tabMs = 0, changeMs = 0, chartMs = 0, beforeTab = 0, afterTab = 0;
        if (keepHistory) {
            beforeTab = currentMiB();
            QElapsedTimer timer;
            timer.start();
            form.PageControl1->setCurrentWidget(form.PageControl1->widget(3));
            form.TabSheet4->chart->viewport()->repaint();
            QApplication::processEvents();
            tabMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            afterTab = currentMiB();
            std::vector<double> changes, repaints;
            for (int i = 0; i < 5; ++i) {
                timer.restart();
                // As a user's choice: the combo box's index and its signal.
                const int g = i % 2 ? 0 : 1;
                form.TabSheet4->granularity->setCurrentIndex(g);
                emit form.TabSheet4->granularity->activated(g);
                form.TabSheet4->chart->viewport()->repaint();
                QApplication::processEvents();
                changes.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
                timer.restart();
                form.TabSheet4->chart->viewport()->repaint();
                repaints.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            }
            std::sort(changes.begin(), changes.end());
            std::sort(repaints.begin(), repaints.end());
            changeMs = changes[2];
            chartMs = repaints[2];
        }

        // A later download of the same period with 1 % of the statuses moved
        // on, from the first page as the runs before.
        form.PageControl1->setCurrentIndex(0);
        serve(changed);
        const double changedMs = run();

        std::printf("rows shown: %d; errors: %zu\n", rows, errors.size());
        for (const auto& e : errors) std::printf("  %s\n", e.c_str());
        std::printf("click to table and summary shown: %.1f ms (small report %.1f ms, the report again %.1f ms, "
                    "with 1 %% of the statuses changed %.1f ms)\n",
                    clickMs, smallMs, againMs, changedMs);
        std::printf(
            "RSS idle %.1f MiB, after the report %.1f, after a small report %.1f, after the report again %.1f\n", idle,
            afterReport, afterSmall, afterAgain);
        std::printf(
            "Ctrl+C of all rows: %.1f MiB of text, RSS before %.1f, peak %.1f MiB; idle + table + 2x text = %.1f MiB\n",
            textMiB, beforeCopy, copyPeak, limit);
        if (keepHistory)
            std::printf(
                "Auswertung of %lld transactions shown: %.1f ms, RSS %.1f -> %.1f MiB (+%.1f); a change of granularity %.1f ms, "
                "the chart repainted %.1f ms (medians of 5)\n",
                static_cast<long long>(form.TabSheet4->analysis().current.transactions), tabMs, beforeTab, afterTab,
                afterTab - beforeTab, changeMs, chartMs);
        std::printf(
            "result click_ms=%.1f again_ms=%.1f changed_ms=%.1f rss_idle_mib=%.1f rss_report_mib=%.1f rss_small_mib=%.1f "
            "copy_peak_mib=%.1f copy_text_mib=%.1f copy_limit_mib=%.1f tab_ms=%.1f tab_rss_delta_mib=%.1f "
            "tab_change_ms=%.1f chart_repaint_ms=%.1f\n",
            clickMs, againMs, changedMs, idle, afterReport, afterSmall, copyPeak, textMiB, limit, tabMs,
            afterTab - beforeTab, changeMs, chartMs);
        std::fflush(stdout);
        status = errors.empty() ? 0 : 1;
    }
    std::filesystem::remove_all(work);
    return status;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The window during a report run that takes its time: the progress dialog,
// "Abbrechen", input that goes nowhere, closing, time limits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <vector>

#include "report/Network.h"
#include "tests/ui/FormFixture.h"
#include "ui/ResultGrid.h"
#include "ui/RunProgressDialog.h"

namespace zelminor::test {
namespace {

using namespace std::chrono_literals;

// Takes the request and says nothing more, keeping the connection open.
ScriptedAnswer stall(std::string bytes = {}) { return {std::move(bytes), false}; }

// Steps done one after the other while the window is inside a run: a timer
// fires in the run's own event processing. A step returns false to be tried
// again on the next tick.
class DuringRun {
public:
    // The steps usually capture the test's locals by reference, so those locals must be declared
    // before this object.
    explicit DuringRun(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {
        // One tick runs as many steps as succeed in a row; the first that returns false ends the
        // tick and is called again on the next. Once all are done, further ticks do nothing.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            while (next_ < steps_.size() && steps_[next_]()) ++next_;
        });
        timer_.start(10);
    }
    // To be asserted after the click that started the run has returned, before values gathered by
    // the steps are judged: a step that never ran leaves them at their initial values.
    bool finished() const { return next_ == steps_.size(); }

private:
    std::vector<std::function<bool()>> steps_;
    std::size_t next_ = 0;
    // The last member, so it is destroyed first and cannot fire into steps that are already gone.
    QTimer timer_;
};

class WindowRunTest : public FormTest {
protected:
    // Long enough for the dialog to show; a test that forgets to end its
    // run still ends.
    void adjust(FormOptions& options) override { options.settings.http.idleTimeout = 5s; }

    // Looked up afresh on each call, so no pointer outlives a run. A dialog that exists but is
    // hidden counts as none.
    RunProgressDialog* dialog() const {
        auto* d = form->findChild<RunProgressDialog*>();
        return d && d->isVisible() ? d : nullptr;
    }
};

TEST_F(WindowRunTest, ASlowAnswerShowsTheDialogAndAbbrechenKeepsThePreviousReport) {
    // A complete first run, so that there is a previous report for the cancelled one to leave
    // alone.
    server.enqueue(httpAnswer(200, "OK", kReport));
    click(form->superclixstat);
    click(form->Button49);
    // The message is evaluated only when the assertion fails, and then shown has a first element.
    ASSERT_TRUE(shown.empty()) << shown[0].text.toStdString();
    const std::string csv = readBytes(appDir / networkInfo(Network::Superclix).csvFile);
    const std::string html = readBytes(appDir / networkInfo(Network::Superclix).htmlFile);

    // 1.2 of 2 MB arrive, then nothing.
    std::string part = kReport;
    while (part.size() < 1'200'000) part += "1003;offen;2013-06-03;12:00;1,00;10,00;Kaffee;18;;2013-06-01;2013-06-02;;\r\n";
    // The loop overshoots by part of a row; cut to exactly 1'200'000 bytes, the share of the
    // announced 2'000'000 is 600 permille, the bar value expected below.
    part.resize(1'200'000);
    server.setHandler([&](const std::string&) {
        return stall("HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n" + part);
    });

    const QString expected = "Bericht wird geladen: 1,2 MB von 2,0 MB";
    QString title, text;
    int barMaximum = -1, barValue = -1;
    QElapsedTimer sinceCancel;
    // The steps only record what they see; the checks follow once the run is over.
    DuringRun steps({
        [&] {
            if (dialog()) text = dialog()->status()->text();
            // Earlier ticks may see no dialog, another phase or fewer bytes, so this step repeats
            // until all the bytes sent have been counted.
            return text == expected;
        },
        [&] {
            title = dialog()->windowTitle();
            barMaximum = dialog()->bar()->maximum();
            barValue = dialog()->bar()->value();
            // Input meant for the window goes nowhere, now or after the run.
            click(form->Button49);
            QTabBar* tabs = form->PageControl1->tabBar();
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
            QTest::keyClick(form->Button49, Qt::Key_Return);
            sinceCancel.start();
            click(dialog()->cancelButton());
            return true;
        },
    });
    // Returns only when the run has ended; the steps above do their work inside this call.
    click(form->Button49);
    const qint64 cancelTook = sinceCancel.elapsed();
    ASSERT_TRUE(steps.finished());
    // Gives input still queued from the run the chance to arrive, so the checks below would notice
    // it.
    QTest::qWait(50);

    EXPECT_EQ(title, "ui_tests");
    EXPECT_EQ(text, expected);
    EXPECT_EQ(barMaximum, 1000);
    EXPECT_EQ(barValue, 600);
    EXPECT_LT(cancelTook, 1000) << "ms from Abbrechen to the end of the run";
    EXPECT_TRUE(shown.empty()) << "a cancel shows no error box";
    // The first report and the cancelled one. A third request would mean that a click or Return on
    // the button got through during the run.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet1);
    EXPECT_EQ(readBytes(appDir / networkInfo(Network::Superclix).csvFile), csv);
    EXPECT_EQ(readBytes(appDir / networkInfo(Network::Superclix).htmlFile), html);
    EXPECT_EQ(form->StringGrid1->model()->rowCount(), 1) << "the emptied table shows, as after any failed download";
    EXPECT_EQ(summary().size(), 8 + 3);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WindowRunTest, ClosingDuringARunEndsItAndThenTheWindow) {
    server.setHandler([](const std::string&) { return stall(); });
    click(form->superclixstat);
    struct Case { const char* name; bool waitForDialog; std::function<void(TForm1&)> close; };
    const std::vector<Case> cases{
        {"title bar, before the dialog shows", false, [](TForm1& f) { f.close(); }},
        {"Beenden, with the dialog shown", true, [](TForm1& f) { f.Beenden1->trigger(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same window, and the one before has closed it.
        form->show();
        QElapsedTimer sinceClose;
        DuringRun steps({
            [&] { return !c.waitForDialog || dialog(); },
            [&] {
                if (c.waitForDialog) {
                    EXPECT_NE(dialog(), nullptr);
                }
                sinceClose.start();
                c.close(*form);
                return true;
            },
        });
        click(form->Button49);
        ASSERT_TRUE(steps.finished());
        // The answer never comes: only the cancel can end the run. The margin
        // is for loaded test machines; a run that waited would never end.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 3000));
        EXPECT_LT(sinceClose.elapsed(), 3000);
        EXPECT_TRUE(shown.empty());
    }
    // One request for each case: closing starts no further run.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(WindowRunTest, ACancelledAdcellRunClosesItsConnectionAndTheNextOpensANewOne) {
    const std::string adcell =
        "Datum;Programm;ID;Views;Klicks;Leads;Sales;CR;Umsatz;Provision;EPC;Status\r\n"
        "Gesamt;;;100;10;1;2;;250,00?;25,00;;\r\n";
    // The request being answered is already in the list, so the first one stalls and later ones
    // get the report.
    server.setHandler([&](const std::string&) {
        return server.requests().size() == 1 ? stall() : httpAnswer(200, "OK", adcell, {}, true);
    });
    click(form->adcell_stat);
    DuringRun steps({
        [&] { return dialog() != nullptr; },
        [&] {
            // No byte has arrived, so the run is still in its waiting phase; the host is named
            // without its port.
            EXPECT_EQ(dialog()->status()->text(), "Warten auf Antwort von 127.0.0.1 \u2026");
            QTest::keyClick(dialog(), Qt::Key_Escape);
            return true;
        },
    });
    click(form->Button49);
    ASSERT_TRUE(steps.finished());
    EXPECT_TRUE(shown.empty());

    click(form->Button49);
    ASSERT_TRUE(shown.empty()) << shown[0].text.toStdString();
    // The stray question mark after 250,00 in the report's total line does not reach the summary.
    EXPECT_EQ(summary().mid(summary().size() - 2),
              QStringList({"generierter Umsatz: 250,00", "generierte Provision: 25,00"}));
    // The cancelled connection still owes an answer, so the second run must not reuse it.
    EXPECT_EQ(server.connectionsAccepted(), 2);
}

class ShortTimeLimitTest : public FormTest {
protected:
    void adjust(FormOptions& options) override { options.settings.http.idleTimeout = 300ms; }
};

TEST_F(ShortTimeLimitTest, AServerThatStopsAnsweringEndsInTheGermanBox) {
    server.setHandler([](const std::string&) { return stall(); });
    click(form->superclixstat);
    click(form->Button49);
    // Nothing cancels this run, so only the idle limit of 300 ms can make the click return.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.startsWith("Zeitüberschreitung")) << shown[0].text.toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace zelminor::test

// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <vector>

#include "ui/ProgressText.h"
#include "ui/RunProgress.h"
#include "ui/RunProgressDialog.h"

namespace zelminor::test {
namespace {

// Tests the progress display at two levels: describeProgress() as a plain mapping from a Progress
// to a text and a permille, and RunProgress with real widgets and real event handling. The fixture
// supplies a window with a button that counts its clicks, so a test can tell whether input posted
// during a run ever arrived. The run is driven through observe(), whose result says whether to go
// on. Its end is the end of the RunProgress object's scope, which is why some tests open a block
// or build one per loop pass.
TEST(ProgressText, SaysInGermanWhatTheRunDoes) {
    // The no-break space that groups thousands in the expected texts: 2'147'483'648 bytes become
    // 2147.5 MB, written with this character after the 2.
    const QString nb(QChar(0x00A0));
    // permille is -1 where no total is known. Otherwise it is cut, not rounded, and held at 1000:
    // 12'345'678 of 131'400'000 is 93.95 and gives 93, while 2'000'000 of 1'000'000 gives 1000.
    struct Case { const char* name; Progress progress; QString text; int permille; };
    const std::vector<Case> cases{
        {"connecting", {Phase::Connecting, 0, 0}, "Verbindung zu clix.superclix.de \u2026", -1},
        {"waiting", {Phase::Waiting, 0, 0}, "Warten auf Antwort von clix.superclix.de \u2026", -1},
        {"receiving of a known length", {Phase::Receiving, 12'345'678, 131'400'000},
         "Bericht wird geladen: 12,3 MB von 131,4 MB", 93},
        // Below a megabyte in kilobytes; the total's unit for both sizes.
        {"receiving without a length", {Phase::Receiving, 49'999, 0}, "Bericht wird geladen: 50,0 kB", -1},
        {"a small report", {Phase::Receiving, 51'200, 204'800}, "Bericht wird geladen: 51,2 kB von 204,8 kB", 250},
        {"a start of a large one", {Phase::Receiving, 51'200, 2'000'000}, "Bericht wird geladen: 0,1 MB von 2,0 MB", 25},
        {"rounding up into the next megabyte", {Phase::Receiving, 1'950'000, 0}, "Bericht wird geladen: 2,0 MB", -1},
        {"more than the announced length", {Phase::Receiving, 2'000'000, 1'000'000},
         "Bericht wird geladen: 2,0 MB von 1,0 MB", 1000},
        {"gigabytes", {Phase::Receiving, 2'147'483'648ULL, 0}, "Bericht wird geladen: 2" + nb + "147,5 MB", -1},
        {"importing", {Phase::Importing, 450'000, 1'000'000},
         "Bericht wird eingelesen: 450" + nb + "000 von 1" + nb + "000" + nb + "000 Zeilen", 450},
        {"importing without a count", {Phase::Importing, 999, 0}, "Bericht wird eingelesen: 999 Zeilen", -1},
        {"totals", {Phase::Totals, 1, 4}, "Summen werden berechnet \u2026", 250},
        {"html", {Phase::Html, 0, 0}, "HTML wird geschrieben \u2026", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgressView view = describeProgress(c.progress, "clix.superclix.de");
        EXPECT_EQ(view.text, c.text);
        EXPECT_EQ(view.permille, c.permille);
    }
}

class RunProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(300, 200);
        button.setGeometry(10, 10, 100, 30);
        QObject::connect(&button, &QPushButton::clicked, [this] { ++clicks; });
        window.show();
        // A fatal failure in SetUp skips the test body, so no test judges clicks on a window that
        // never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // A click as the window system delivers it: queued, handled later.
    void queueClick() {
        // In the button's own coordinates; the button is 100 by 30, so 20, 20 lies inside it.
        const QPointF at(20, 20), global = button.mapToGlobal(at);
        // clicked comes with the release, so both events are needed. The buttons argument is the
        // state after the event: left for the press, none for the release. postEvent takes
        // ownership of the events.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(&button, new QMouseEvent(type, at, global, Qt::LeftButton,
                                                                 type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                                 Qt::NoModifier));
    }

    // Declared before the button, its child, so that the button is destroyed first and leaves its
    // parent; the other way round the window would delete a member.
    QWidget window;
    QPushButton button{"Download", &window};
    int clicks = 0;
};

TEST_F(RunProgressTest, AShortRunShowsOnlyTheWaitCursorAndDropsQueuedInput) {
    {
        RunProgress run(window, "Zelminor");
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        queueClick();
        // With the default options a run this young shows no dialog yet, but the first queued
        // click is already taken in here.
        EXPECT_TRUE(run.observe({Phase::Connecting, 0, 0}));
        queueClick();  // after the last look: the end of the run takes it in
        EXPECT_EQ(run.dialog(), nullptr);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Delivers whatever might still be queued, so that a count of 0 means the clicks were dropped
    // and not merely late.
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 0);

    queueClick();  // once the run is over, clicks work again
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);
}

TEST_F(RunProgressTest, ALongRunShowsTheDialogWhichCancelsIt) {
    // With no delay before showing, the first observe() already brings up the dialog and the test
    // needs no waiting.
    RunProgress run(window, "Zelminor", {.showAfter = std::chrono::milliseconds(0), .pumpEvery = {}});
    run.setHost("clix.superclix.de");
    EXPECT_TRUE(run.observe({Phase::Connecting, 0, 0}));
    RunProgressDialog* dialog = run.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Zelminor");
    EXPECT_EQ(dialog->status()->text(), "Verbindung zu clix.superclix.de \u2026");
    // QProgressBar shows its busy animation when minimum and maximum are both 0.
    EXPECT_EQ(dialog->bar()->maximum(), 0) << "busy while the amount is not known";
    EXPECT_EQ(dialog->cancelButton()->text(), "Abbrechen");
    for (QObject* o : std::initializer_list<QObject*>{dialog, dialog->status(), dialog->bar(), dialog->cancelButton()}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << o->objectName().toStdString();
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog)->text(QAccessible::Name), "Fortschritt");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog->bar())->text(QAccessible::Name), "Fortschrittsbalken");

    EXPECT_TRUE(run.observe({Phase::Receiving, 500'000, 1'000'000}));
    EXPECT_EQ(dialog->status()->text(), "Bericht wird geladen: 0,5 MB von 1,0 MB");
    // Half of the total is half of the bar; comparing the doubled value leaves the bar's range
    // open.
    EXPECT_EQ(dialog->bar()->value() * 2, dialog->bar()->maximum());

    // Input for the window goes nowhere, input for the dialog counts.
    queueClick();
    EXPECT_TRUE(run.observe({Phase::Receiving, 600'000, 1'000'000}));
    EXPECT_EQ(clicks, 0);
    // The key reaches the dialog directly, so cancelled() is true before the next observe(), which
    // then answers false.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(run.cancelled());
    EXPECT_FALSE(run.observe({Phase::Receiving, 700'000, 1'000'000}));
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays until the run has ended";
}

TEST_F(RunProgressTest, AbbrechenAndTheDialogsCloseButtonCancel) {
    for (bool viaClose : {false, true}) {
        SCOPED_TRACE(viaClose ? "close button" : "Abbrechen");
        RunProgress run(window, "Zelminor", {.showAfter = std::chrono::milliseconds(0), .pumpEvery = {}});
        ASSERT_TRUE(run.observe({Phase::Waiting, 0, 0}));
        if (viaClose)
            run.dialog()->close();
        else
            QTest::mouseClick(run.dialog()->cancelButton(), Qt::LeftButton);
        EXPECT_FALSE(run.observe({Phase::Waiting, 0, 0}));
    }
}

}  // namespace
}  // namespace zelminor::test

// SPDX-License-Identifier: GPL-3.0-or-later
// The window without a mouse: Tab leaves every table, and the page keys turn
// the page from whatever control has the focus.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include "tests/ui/FormFixture.h"
#include "ui/AnalysisTab.h"
#include "ui/ChangesTab.h"
#include "ui/RangeCalendar.h"
#include "ui/ResultGrid.h"

namespace zelminor::test {
namespace {

// Sends key events to the form and checks where the focus and the current page end up. A check
// begins with focusOn(), which opens a page and focuses a widget on it, and goes on with press(),
// which sends the key to whatever holds the focus at that moment; the order matters. SetUp makes
// the form the active window, since Qt gives keyboard focus only there.
class KeyboardTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        QApplication::setActiveWindow(form.get());
    }
    // Gives `widget` on page `page` the focus, as a click or Tab would.
    void focusOn(int page, QWidget* widget) {
        // The page has to be in front first, because a widget on a hidden page cannot take the
        // focus.
        form->PageControl1->setCurrentIndex(page);
        QApplication::processEvents();
        widget->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(widget->hasFocus()) << widget->objectName().toStdString();
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
        QApplication::processEvents();
    }
};

TEST_F(KeyboardTest, TabAndShiftTabLeaveTheResultTable) {
    focusOn(1, form->StringGrid1);
    press(Qt::Key_Tab);
    EXPECT_FALSE(form->StringGrid1->hasFocus()) << "Tab moved on";
    EXPECT_EQ(form->PageControl1->currentIndex(), 1);
    // The Tab before took the focus away, so it is put back before trying the other direction.
    focusOn(1, form->StringGrid1);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(form->StringGrid1->hasFocus()) << "Shift+Tab moved back";
}

// From each kind of control the window has: a table, the summary pane, the
// calendar, a list, a combo box.
TEST_F(KeyboardTest, PageKeysTurnThePageFromAnyControl) {
    struct Start {
        int page;
        QWidget* widget;
    };
    const Start starts[] = {{1, form->StringGrid1},          {0, form->Memo2},
                            {0, form->MonthCalendar1},       {0, form->Edit56},
                            {2, form->TabSheet3->changes},   {2, form->TabSheet3->downloads},
                            {3, form->TabSheet4->programs},  {3, form->TabSheet4->period}};
    struct Keys {
        int key;
        Qt::KeyboardModifiers modifiers;
        int step;
    };
    // Qt reports Shift+Tab as Key_Backtab, so the backward step uses that key together with both
    // modifiers.
    const Keys keys[] = {{Qt::Key_Tab, Qt::ControlModifier, 1},
                         {Qt::Key_PageDown, Qt::ControlModifier, 1},
                         {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1},
                         {Qt::Key_PageUp, Qt::ControlModifier, -1}};
    const int pages = form->PageControl1->count();
    for (const Start& start : starts)
        for (const Keys& k : keys) {
            // Each key turns the page, so every combination starts again from its own page and
            // widget.
            focusOn(start.page, start.widget);
            press(k.key, k.modifiers);
            // Adding `pages` keeps the left side from going negative. With four pages, a step back
            // from page 0 gives (0 - 1 + 4) % 4 = 3, and a step on from page 3 gives 0.
            EXPECT_EQ(form->PageControl1->currentIndex(), (start.page + k.step + pages) % pages)
                << start.widget->objectName().toStdString() << ", key " << k.key << " step " << k.step;
        }
}

TEST_F(KeyboardTest, CtrlCStillCopiesTheSelectedCells) {
    server.enqueue(httpAnswer(200, "OK", kReport));
    click(form->superclixstat);
    click(form->Button49);
    ASSERT_TRUE(shown.empty());
    focusOn(1, form->StringGrid1);
    // A single current cell is selected, so the copied text has neither tab nor line break.
    form->StringGrid1->setCurrentIndex(form->StringGrid1->model()->index(1, 0));
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "1001");
    EXPECT_EQ(form->PageControl1->currentIndex(), 1);
}

}  // namespace
}  // namespace zelminor::test

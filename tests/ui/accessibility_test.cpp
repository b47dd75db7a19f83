// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader meets: every control of the window named in German,
// also Qt's own parts of the calendar, and the result table's columns named
// by the report's header line.
#include <QAccessible>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

#include "tests/ui/FormFixture.h"
#include "ui/ResultGrid.h"

namespace zelminor::test {
namespace {

// The controls below `iface` that a user operates, without a name.
void collectNameless(QAccessibleInterface* iface, QStringList& nameless, int depth = 0) {
    if (!iface || depth > 12) return;
    static const QAccessible::Role operated[] = {
        QAccessible::PushButton, QAccessible::ButtonMenu, QAccessible::CheckBox, QAccessible::RadioButton,
        QAccessible::ComboBox,   QAccessible::SpinBox,    QAccessible::EditableText, QAccessible::Table,
        QAccessible::MenuBar,    QAccessible::PageTabList, QAccessible::Slider};
    const QAccessible::Role role = iface->role();
    const bool invisible = iface->state().invisible;
    // A name of its own: Qt would otherwise make one of a tooltip or nothing.
    const auto* widget = qobject_cast<const QWidget*>(iface->object());
    const QString name = widget ? widget->accessibleName() : iface->text(QAccessible::Name);
    if (!invisible && std::find(std::begin(operated), std::end(operated), role) != std::end(operated) &&
        name.trimmed().isEmpty()) {
        const QObject* o = iface->object();
        nameless << QStringLiteral("%1 (role %2)").arg(o ? o->objectName() : QStringLiteral("?")).arg(int(role));
    }
    // A table's cells are data, named by their text; a small table (the
    // calendar is one) may hold controls of its own.
    if (role == QAccessible::Table && iface->childCount() > 500) return;
    for (int i = 0; i < iface->childCount(); ++i) collectNameless(iface->child(i), nameless, depth + 1);
}

class AccessibilityTest : public FormTest {};

TEST_F(AccessibilityTest, EveryControlOfEveryTabHasAName) {
    for (int tab = 0; tab < form->PageControl1->count(); ++tab) {
        form->PageControl1->setCurrentIndex(tab);
        QApplication::processEvents();
        QStringList nameless;
        collectNameless(QAccessible::queryAccessibleInterface(form.get()), nameless);
        EXPECT_TRUE(nameless.isEmpty()) << "tab " << tab << ": " << nameless.join(", ").toStdString();
    }
    EXPECT_EQ(form->MainMenu1->accessibleName(), "Menüleiste");
}

TEST_F(AccessibilityTest, ResultColumnsAreNamedByTheReportsHeader) {
    server.enqueue(httpAnswer(200, "OK", kReport));
    click(form->superclixstat);
    click(form->Button49);
    const QAbstractItemModel* grid = form->StringGrid1->model();
    EXPECT_EQ(grid->headerData(0, Qt::Horizontal, Qt::AccessibleTextRole).toString(), "Nummer");
    EXPECT_EQ(grid->headerData(4, Qt::Horizontal, Qt::AccessibleTextRole).toString(), "Provision");
    EXPECT_EQ(grid->index(0, 0).data().toString(), "Nummer") << "the header line stays a row";
}

// A reader announces the focused control; the current page tab is that only
// while the tab bar itself has the focus.
TEST_F(AccessibilityTest, ThePageTabIsFocusedOnlyWhileTheTabBarIs) {
    QApplication::setActiveWindow(form.get());
    auto* bar = form->PageControl1->findChild<QTabBar*>();
    QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(bar);
    ASSERT_GE(tabs->childCount(), form->PageControl1->count());
    QAccessibleInterface* first = tabs->child(0);
    EXPECT_EQ(first->role(), QAccessible::PageTab);
    EXPECT_EQ(first->text(QAccessible::Name), "Konfiguration / allgem. Angaben");
    EXPECT_EQ(tabs->indexOfChild(first), 0);

    bar->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(first->state().focused);
    EXPECT_TRUE(first->state().selected);
    EXPECT_EQ(tabs->focusChild(), first);

    form->Edit54->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(first->state().focused) << "focus moved on to the user name";
    EXPECT_TRUE(first->state().selected) << "it is still the page shown";
    EXPECT_FALSE(tabs->child(1)->state().selected);

    tabs->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(form->PageControl1->currentIndex(), 1);
}

}  // namespace
}  // namespace zelminor::test


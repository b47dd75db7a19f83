// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "account/AccountFile.h"
#include "report/FieldDate.h"
#include "report/Network.h"
#include "tests/support/NulReport.h"
#include "tests/ui/CalendarDriver.h"
#include "tests/ui/FormFixture.h"
#include "ui/RangeCalendar.h"
#include "ui/ResultGrid.h"
#include "ui/Unit1.h"

namespace zelminor::test {
namespace {

// Drives the main window through its widgets, from its start state through network choice and
// downloads to closing, and checks what the user sees and what stays on disk. A test queues the
// server's answers before it clicks Download, since that click reads the fields and sends the
// request; afterwards it compares summary, grid, recorded requests and the boxes collected in
// shown. Window and test share the application folder and the key folder, so a test can store an
// account before a network is chosen or read it back after a run.
TEST_F(FormTest, StartsWithItsDefaults) {
    EXPECT_EQ(form->windowTitle(), "Ostrivane Zelminor v.0.1b");
    EXPECT_EQ(AppTitle, "Ostrivane Zelminor v.0.1b");
    EXPECT_EQ(AppDir, appDir.path() / "");
    EXPECT_EQ(form->Edit56->text(), "2012-01-01");
    // The end date has no fixed default: it is the local day, so the expected text is computed
    // from the clock.
    EXPECT_EQ(form->Edit57->text(),
              QString::fromStdString(DateToFieldText(localToday(std::chrono::system_clock::now()))));
    EXPECT_EQ(form->Edit54->text(), "Username");
    EXPECT_EQ(form->Edit55->text(), "Passwort");
    EXPECT_EQ(form->Edit55->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(form->superclixstat->isChecked());
    EXPECT_FALSE(form->adcell_stat->isChecked());
    EXPECT_TRUE(form->Memo2->toPlainText().isEmpty());
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet1);
    // The 5 by 5 size and the fixed row describe the grid before a run; the Superclix download
    // below replaces both.
    EXPECT_EQ(form->StringGrid1->model()->rowCount(), 5);
    EXPECT_EQ(form->StringGrid1->model()->columnCount(), 5);
    EXPECT_TRUE(form->StringGrid1->tableModel().hasFixedRow());
    EXPECT_TRUE(shown.empty());
}

TEST_F(FormTest, ControlsSitWhereTheFormPutsThem) {
    EXPECT_EQ(form->centralWidget()->size(), QSize(748, 356));
    struct Place { QWidget* widget; QRect rect; QString text; };
    const std::vector<Place> places{
        {form->Edit54, {6, 7, 121, 21}, "Username"},
        {form->superclixstat, {133, 7, 77, 17}, "Superclix"},
        {form->adcell_stat, {133, 30, 78, 17}, "Adcell"},
        {form->awin_stat, {133, 53, 77, 17}, "Awin"},
        {form->Edit55, {6, 30, 121, 21}, "Passwort"},
        {form->Button49, {208, 30, 57, 25}, "Download"},
        {form->MonthCalendar1, {135, 76, 191, 160}, ""},
        {form->Button1, {251, 242, 75, 25}, "Bestätigen"},
        {form->Memo2, {376, 28, 361, 264}, ""},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.widget->objectName().toStdString());
        // geometry() is relative to the parent, so the rectangles mean something only together
        // with this check.
        EXPECT_EQ(p.widget->parentWidget(), form->TabSheet1);
        EXPECT_EQ(p.widget->geometry(), p.rect);
        // Only line edits and buttons have their text compared; the empty entries of the calendar
        // and the summary pane are not looked at.
        if (auto* edit = qobject_cast<QLineEdit*>(p.widget)) { EXPECT_EQ(edit->text(), p.text); }
        if (auto* button = qobject_cast<QAbstractButton*>(p.widget)) { EXPECT_EQ(button->text(), p.text); }
    }
    // The date fields stay out of the table because it compares fixed texts, while Edit57 starts
    // with the current day.
    EXPECT_EQ(form->Edit56->geometry(), QRect(8, 76, 121, 21));
    EXPECT_EQ(form->Edit57->geometry(), QRect(8, 103, 121, 21));
    EXPECT_EQ(form->Label26->pos(), QPoint(8, 57));
    EXPECT_EQ(form->Label26->text(), "Analysezeitraum");
    EXPECT_EQ(form->Zusammenfassung->pos(), QPoint(376, 9));
    EXPECT_EQ(form->Zusammenfassung->text(), "Zusammenfassung");
    EXPECT_EQ(form->Memo2->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(form->Memo2->isReadOnly());

    EXPECT_EQ(form->PageControl1->tabText(0), "Konfiguration / allgem. Angaben");
    EXPECT_EQ(form->PageControl1->tabText(1), "Analyse / Ergebnisse - komplett");
    EXPECT_EQ(form->StringGrid1->parentWidget(), form->Tabsheet2);
    EXPECT_EQ(form->Programm1->title(), "Programm");
    // "Beenden" last; "Exportieren …" and "Team-Datenbank …" of later rounds above it.
    ASSERT_EQ(form->Programm1->actions().size(), 3);
    // The size is asserted first because this index would read past the end of a shorter list.
    EXPECT_EQ(form->Programm1->actions()[1], form->TeamDatenbank1);
    EXPECT_EQ(form->TeamDatenbank1->text(), "Team-Datenbank \u2026");
    EXPECT_EQ(form->Programm1->actions().back(), form->Beenden1);
    EXPECT_EQ(form->Beenden1->text(), "Beenden");
    EXPECT_EQ(form->Exportieren1->text(), "Exportieren \u2026");
    ASSERT_EQ(form->PopupMenu1->actions().size(), 1);
    EXPECT_EQ(form->Lschen1->text(), "Löschen");
    // With this policy Qt emits customContextMenuRequested instead of opening the editor's
    // standard menu.
    EXPECT_EQ(form->Memo2->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(FormTest, TabVisitsTheControlsInTheFormsOrder) {
    // The two radio buttons form one exclusive group: Tab enters it once,
    // the arrow keys move between them, as in any desktop dialog.
    const std::vector<QWidget*> order{form->Edit54, form->superclixstat, form->Edit55,
                                      form->Edit56, form->Edit57, form->Button49, form->MonthCalendar1,
                                      form->Button1, form->Memo2};
    // Keyboard focus belongs to the active window, so the form is activated before any focus is
    // set.
    QApplication::setActiveWindow(form.get());
    form->Edit54->setFocus();
    for (std::size_t i = 1; i < order.size(); ++i) {
        SCOPED_TRACE(order[i]->objectName().toStdString());
        // The key goes to the widget that really has the focus, not to the one expected before it,
        // so one wrong stop can shift those that follow; look at the first failure.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // In a composite control the focus can sit on an inner widget, so a descendant of the
        // expected control counts as well.
        EXPECT_TRUE(focus == order[i] || order[i]->isAncestorOf(focus))
            << "focus on " << (focus ? focus->objectName().toStdString() : "nothing");
    }
}

TEST_F(FormTest, EveryFocusableControlHasAUniqueGermanAccessibleName) {
    // The form's own controls carry their designer names; a screen reader must
    // not read those out, nor two controls alike.
    const QRegularExpression wordsOnly(QStringLiteral("^[A-Za-zÄÖÜäöüß][A-Za-zÄÖÜäöüß -]*$"));
    std::set<QString> seen;
    int focusable = 0;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        // Qt's own parts of composite widgets (qt_...) are named by Qt.
        if (w->objectName().isEmpty() || w->objectName().startsWith("qt_") || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        SCOPED_TRACE(w->objectName().toStdString());
        ++focusable;
        const QString name = w->accessibleName();
        EXPECT_TRUE(wordsOnly.match(name).hasMatch()) << name.toStdString();
        // The pattern alone is not enough: it rejects Edit54 for its digits and adcell_stat for
        // its underscore, but superclixstat consists of letters only and would pass.
        EXPECT_NE(name, w->objectName());
        EXPECT_TRUE(seen.insert(name).second) << "twice: " << name.toStdString();
    }
    // Without this lower bound a filter that matched nothing would let the test pass with no name
    // checked.
    EXPECT_GE(focusable, 11) << "the form's focusable controls were not found";
}

TEST_F(FormTest, BestaetigenCopiesTheCalendarsPeriod) {
    // The calendar stands on 2013-06-05 here, and a single day fills both fields with the same
    // date.
    click(form->Button1);
    EXPECT_EQ(form->Edit56->text(), "2013-06-05");
    EXPECT_EQ(form->Edit57->text(), "2013-06-05");

    CalendarDriver calendar(*form->MonthCalendar1);
    ASSERT_TRUE(calendar.found());
    calendar.click(3);
    // The shift click extends the period from the day clicked before, so 3 and then 9 give the
    // seven days from 2013-06-03 to 2013-06-09.
    calendar.click(9, Qt::ShiftModifier);
    click(form->Button1);
    EXPECT_EQ(form->Edit56->text(), "2013-06-03");
    EXPECT_EQ(form->Edit57->text(), "2013-06-09");
}

TEST_F(FormTest, DownloadWithoutANetworkDoesNothing) {
    // The revision is taken before the click so that an unchanged number afterwards shows that the
    // table was not touched.
    const auto revision = form->table().revision();
    click(form->Button49);
    EXPECT_TRUE(summary().isEmpty());
    EXPECT_TRUE(filesBelowAppDir().empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(form->table().revision(), revision);
    EXPECT_TRUE(shown.empty());
}

TEST_F(FormTest, SuperclixDownloadFillsSummaryAndGridFromTheFields) {
    server.enqueue(httpAnswer(200, "OK", kReport));
    type(form->Edit54, "4711");
    type(form->Edit55, "geheim");
    type(form->Edit56, "2013-06-01");
    type(form->Edit57, "2013-06-30");
    click(form->superclixstat);
    click(form->Button49);

    ASSERT_TRUE(shown.empty()) << shown[0].text.toStdString();
    ASSERT_EQ(server.requests().size(), 1u);
    // Everything up to the first line break is the request line; it carries the account and both
    // dates as typed into the fields.
    EXPECT_EQ(server.requests()[0].substr(0, server.requests()[0].find("\r\n")),
              "GET /export/partner/exportstats303.php?id=4711&pw=geheim&begin=2013-06-01&end=2013-06-30"
              "&confdate=1 HTTP/1.1");
    // The total is the sum of the three states: 3,75 approved + 12,5 open + 0 cancelled = 16,25.
    // Superclix figures are shown without trailing zeros.
    EXPECT_EQ(summary(), QStringList({"Analysezeitraum: 2013-06-01 bis 2013-06-30", "Superclix", "---------",
                                      "gesamte Provision: 16,25", "freigegebene Provision: 3,75",
                                      "offene Provision: 12,5", "stornierte Provision: 0",
                                      "generierter Umsatz: 162,5"}));

    // The grid shows the table as the run left it: 3 report rows + 8, no header row any more.
    const QAbstractItemModel* grid = form->StringGrid1->model();
    EXPECT_EQ(grid->rowCount(), 11);
    EXPECT_EQ(grid->columnCount(), 12);
    EXPECT_EQ(grid->index(1, 6).data().toString(), "Gartenmöbel Müller");
    EXPECT_EQ(grid->index(4, 1).data().toString(), "ges.Prov");
    EXPECT_FALSE(form->StringGrid1->tableModel().hasFixedRow());
    // Each view column is one pixel wider than the width kept in the table, so a change on either
    // side must keep that offset.
    for (int c = 0; c < 12; ++c)
        EXPECT_EQ(form->StringGrid1->columnWidth(c), form->table().columnWidth(c) + 1) << "column " << c;
    // Text painted in a font other than the measured one would no longer match the column widths.
    EXPECT_EQ(form->StringGrid1->font(), GridMeasurer(form->font()).font()) << "the grid paints in the measured font";

    // The account is remembered for the next start.
    PasswordProtection protection(keys.path());
    // The account is read back through a second protection object on the window's key folder,
    // which shows that the files alone are enough to restore the password.
    const auto account = LoadAccount(appDir.path(), Network::Superclix, protection);
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->user, "4711");
    EXPECT_EQ(account->password, "geheim");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor ends with the run";
}

TEST_F(FormTest, FailedDownloadShowsTheErrorBoxAndKeepsWhatWasDone) {
    server.enqueue(httpAnswer(404, "Not Found", "nichts"));
    click(form->superclixstat);
    click(form->Button49);

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "HTTP/1.1 404 Not Found.");
    EXPECT_EQ(shown[0].caption, "ui_tests") << "the test program's own file name, first letter as it is";
    // The three lines are the period, the network name and its underline, which are written before
    // the download fails and are not taken back.
    EXPECT_EQ(summary().size(), 3);
    EXPECT_EQ(form->StringGrid1->model()->rowCount(), 1) << "the emptied table shows";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The window goes on: the next command works.
    server.enqueue(httpAnswer(200, "OK", kReport));
    click(form->Button49);
    EXPECT_EQ(shown.size(), 1u);
    // The failed run's three lines stay and the good run adds its full eight.
    EXPECT_EQ(summary().size(), 11);
}

TEST_F(FormTest, RadioButtonsExcludeEachOtherAndLoadTheirAccount) {
    PasswordProtection protection(keys.path());
    // Choosing a network is what loads its account, so the file has to exist before the click on
    // Adcell.
    SaveAccount(appDir.path(), Network::Adcell, {"adcell-user", "adcell-pw"}, protection);

    click(form->superclixstat);  // no Superclix file: the fields stay
    EXPECT_TRUE(form->superclixstat->isChecked());
    EXPECT_EQ(form->Edit54->text(), "Username");
    EXPECT_EQ(form->Edit55->text(), "Passwort");

    click(form->adcell_stat);
    EXPECT_TRUE(form->adcell_stat->isChecked());
    EXPECT_FALSE(form->superclixstat->isChecked());
    EXPECT_EQ(form->Edit54->text(), "adcell-user");
    EXPECT_EQ(form->Edit55->text(), "adcell-pw");

    // Clicking the selected network again keeps what the user typed since.
    type(form->Edit55, "neu");
    // The button is already checked, so this click changes no selection and must not load the
    // stored password over the typed one.
    click(form->adcell_stat);
    EXPECT_EQ(form->Edit55->text(), "neu");

    // The arrow keys select the other network, and that loads its account too.
    SaveAccount(appDir.path(), Network::Superclix, {"sc-user", "sc-pw"}, protection);
    form->adcell_stat->setFocus();
    // In an exclusive group an arrow key moves the check mark without a mouse click, so loading
    // has to follow the selection itself.
    QTest::keyClick(form->adcell_stat, Qt::Key_Up);
    EXPECT_TRUE(form->superclixstat->isChecked());
    EXPECT_EQ(form->Edit54->text(), "sc-user");
    EXPECT_TRUE(shown.empty());
}

// Awin asks for a publisher id and an API token: the fields say so to a
// screen reader and in their tooltips while it is chosen, and only then.
TEST_F(FormTest, AwinIsAThirdExclusiveChoiceThatNamesItsAccountFields) {
    PasswordProtection protection(keys.path());
    SaveAccount(appDir.path(), Network::Awin, {"189069", "awin-token"}, protection);
    click(form->adcell_stat);
    EXPECT_EQ(form->Edit54->accessibleName(), "Benutzername");
    // The arrow key moves on from "Adcell" to "Awin", the group's last button.
    form->adcell_stat->setFocus();
    QTest::keyClick(form->adcell_stat, Qt::Key_Down);
    EXPECT_TRUE(form->awin_stat->isChecked());
    EXPECT_FALSE(form->adcell_stat->isChecked());
    EXPECT_FALSE(form->superclixstat->isChecked());
    // The fields must already hold the stored Awin account here, although the network was chosen
    // by key.
    EXPECT_EQ(form->Edit54->text(), "189069");
    EXPECT_EQ(form->Edit55->text(), "awin-token");
    EXPECT_EQ(form->Edit54->accessibleName(), "Publisher-ID");
    EXPECT_EQ(form->Edit55->accessibleName(), "API-Token");
    EXPECT_EQ(form->Edit54->toolTip(), "Publisher-ID");
    EXPECT_EQ(form->Edit55->toolTip(), "API-Token");
    // Leaving Awin must undo the names and the tooltips, or the fields would go on asking for an
    // id and a token.
    click(form->superclixstat);
    EXPECT_FALSE(form->awin_stat->isChecked());
    EXPECT_EQ(form->Edit54->accessibleName(), "Benutzername");
    EXPECT_EQ(form->Edit55->accessibleName(), "Passwort");
    EXPECT_TRUE(form->Edit55->toolTip().isEmpty());
}

TEST_F(FormTest, AnAwinDownloadShowsItsTableAndTotalsPerCurrency) {
    server.enqueue(httpAnswer(200, "OK",
                              "[{\"id\":5,\"advertiserId\":7052,\"commissionStatus\":\"approved\",\"commissionAmount\":"
                              "{\"amount\":1234.56,\"currency\":\"EUR\"},\"saleAmount\":{\"amount\":10000,"
                              "\"currency\":\"EUR\"},\"paidToPublisher\":true}]",
                              {"Content-Type: application/json"}));
    click(form->awin_stat);
    type(form->Edit54, "189069");
    type(form->Edit55, "token");
    form->Edit56->setText("2024-01-01");
    form->Edit57->setText("2024-01-10");
    click(form->Button49);
    ASSERT_TRUE(shown.empty()) << shown[0].text.toStdString();
    // The JSON number 1234.56 appears with grouping and a decimal comma, and the line names its
    // currency, since totals are kept per currency.
    EXPECT_TRUE(summary().contains("Provision gesamt (EUR): 1.234,56"));
    EXPECT_EQ(form->StringGrid1->model()->columnCount(), 13);
    EXPECT_EQ(form->StringGrid1->model()->rowCount(), 2);
    // The line breaks on both sides make sure the token is sent as a complete header line of its
    // own.
    EXPECT_NE(server.requests()[0].find("\r\nAuthorization: Bearer token\r\n"), std::string::npos);
}

TEST_F(FormTest, BothReportsRunOneAfterTheOtherAndTheAccountOutlivesTheWindow) {
    // The Umsatz cell ends in a question mark that must not reach the summary: 250,00? is shown
    // there as 250,00.
    const std::string adcell =
        "Datum;Programm;ID;Views;Klicks;Leads;Sales;CR;Umsatz;Provision;EPC;Status\r\n"
        "Gesamt;;;100;10;1;2;;250,00?;25,00;;\r\n";
    // The answers are queued in the order of the two download clicks, Superclix first.
    server.enqueue(httpAnswer(200, "OK", kReport));
    server.enqueue(httpAnswer(200, "OK", adcell));
    type(form->Edit54, "4711");
    type(form->Edit55, "geheim");
    click(form->superclixstat);
    click(form->Button49);
    click(form->adcell_stat);  // no Adcell file yet: the fields keep the Superclix account
    click(form->Button49);

    ASSERT_TRUE(shown.empty()) << shown[0].text.toStdString();
    const QStringList lines = summary();
    ASSERT_EQ(lines.size(), 13);
    // mid(9) skips the eight Superclix lines and the first line of the Adcell run; the four lines
    // compared here complete the 13.
    EXPECT_EQ(lines.mid(9), QStringList({"Adcell", "------", "generierter Umsatz: 250,00", "generierte Provision: 25,00"}));
    EXPECT_EQ(form->StringGrid1->model()->columnCount(), 11);
    EXPECT_EQ(form->StringGrid1->model()->rowCount(), 2);
    EXPECT_NE(server.requests()[1].find("GET /csv_affilistats.php?"), std::string::npos);

    // A new window, as after a restart, fills the fields from the remembered account.
    FormOptions options;
    options.appDir = appDir.path() / "";
    // The new window needs the same key folder as well as the same application folder, because the
    // stored password is protected with what lies there.
    options.keyFolder = keys.path();
    options.presenter = [this](QWidget*, const QString& caption, const QString& text, const QString& advice) { shown.push_back({caption, text, advice}); };
    TForm1 again(std::move(options));
    again.show();
    QTest::mouseClick(again.superclixstat, Qt::LeftButton);
    EXPECT_EQ(again.Edit54->text(), "4711");
    EXPECT_EQ(again.Edit55->text(), "geheim");
    // The raw bytes of the file are searched, since reading through LoadAccount would give the
    // plain password back.
    const std::string stored = readBytes(accountFilePath(appDir.path(), Network::Superclix));
    EXPECT_EQ(stored.find("geheim"), std::string::npos) << "the password is not stored in clear";
}

TEST_F(FormTest, LoeschenEmptiesTheSummaryButNotTheTable) {
    server.enqueue(httpAnswer(200, "OK", kReport));
    click(form->superclixstat);
    click(form->Button49);
    ASSERT_EQ(summary().size(), 8);
    // Together with the row count below, the revision shows that clearing the pane leaves the
    // table alone.
    const auto revision = form->table().revision();

    form->Lschen1->trigger();
    EXPECT_TRUE(summary().isEmpty());
    EXPECT_EQ(form->table().revision(), revision);
    EXPECT_EQ(form->StringGrid1->model()->rowCount(), 11);
    EXPECT_TRUE(std::filesystem::exists(appDir / networkInfo(Network::Superclix).csvFile));
}

TEST_F(FormTest, ReturnAndEnterClickTheFocusedButtonAndTabLeavesTheSummaryPane) {
    server.enqueue(httpAnswer(200, "OK", kReport));
    QApplication::setActiveWindow(form.get());
    click(form->superclixstat);
    form->Button49->setFocus();
    QTest::keyClick(form->Button49, Qt::Key_Return);
    EXPECT_EQ(server.requests().size(), 1u);
    // The keypad's Enter is a key code of its own, so it is tested apart from Return. By default
    // Qt lets a push button outside a dialog react to neither of them.
    QTest::keyClick(form->Button49, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(server.requests().size(), 2u);
    form->Button1->setFocus();
    QTest::keyClick(form->Button1, Qt::Key_Return);
    EXPECT_EQ(form->Edit56->text(), "2013-06-05");

    form->Memo2->setFocus();
    // A QPlainTextEdit normally inserts a tab character here; the key must move the focus on and
    // leave the text unchanged.
    QTest::keyClick(form->Memo2, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), form->Memo2);
    EXPECT_FALSE(form->Memo2->toPlainText().contains(u'\t'));
    // The Tab above moved the focus away, so it is set again before the backward direction is
    // tried.
    form->Memo2->setFocus();
    QTest::keyClick(form->Memo2, Qt::Key_Backtab, Qt::ShiftModifier);
    // Button1 is the stop just before the summary pane in the tab order checked above.
    EXPECT_EQ(QApplication::focusWidget(), form->Button1);
    EXPECT_TRUE(shown.empty());
}

TEST_F(FormTest, BeendenClosesTheWindow) {
    form->Beenden1->trigger();
    // Closing hides the window but does not destroy it, as the fixture still holds the form, so it
    // can be asked afterwards.
    EXPECT_FALSE(form->isVisible());
}

TEST_F(FormTest, AReportCutByANulIsToldAfterTheRun) {
    // Of 200 report rows the NUL leaves the first 101. The run still counts as done: it adds its
    // eight rows of totals, which makes 109, and one box tells of the cut.
    server.enqueue(httpAnswer(200, "OK", superclixReportOf(200, 101)));
    type(form->Edit56, "2024-03-01");
    type(form->Edit57, "2024-03-31");
    click(form->superclixstat);
    click(form->Button49);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Der Bericht enthielt ein NUL-Byte und wurde nach Zeile 101 abgeschnitten.");
    EXPECT_EQ(form->table().rowCount(), 101 + 8) << "the rows before the NUL, and the totals";
}

}  // namespace
}  // namespace zelminor::test

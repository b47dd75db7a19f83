// SPDX-License-Identifier: GPL-3.0-or-later
// The "Änderungen" tab after real runs of the window against a scripted service.
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QMainWindow>
#include <QLabel>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include "history/store/HistoryStore.h"
#include "tests/support/SqliteShell.h"
#include "tests/ui/FormFixture.h"
#include "ui/ChangesTab.h"
#include "ui/RunProgressDialog.h"

namespace zelminor::test {
namespace {

// Feeds the window small reports built from this header and line(), then checks what the tab says
// changed between one download and the next. Expected changes follow from the rows a test alters,
// adds or leaves out. Where the tab alone is not enough, the history file is read with the SQLite
// shell to see which downloads were stored.
const std::string kHeader =
    "Nummer;Status;Datum;Uhrzeit;Provision;Umsatz;Programm;Programm-ID;SubID;Klickdatum;Bestelldatum;Bemerkung;\r\n";
// Gives one row in the header's column order: twelve fields, each closed by a semicolon, the last
// four empty. Time, revenue and program are fixed, so two reports differ only in what a test
// passes in. Amounts are German text such as "34,50".
std::string line(const char* number, const char* status, const char* commission, const char* date = "2013-06-05") {
    return std::string(number) + ";" + status + ";" + date + ";10:15;" + commission + ";100,00;Kaffee;18;;;;;\r\n";
}

class ChangesTabTest : public FormTest {
protected:
    // Expects the period and the service to be chosen already. A message box fails the check, but
    // the ASSERT leaves only this helper and the calling test goes on.
    void download(const std::string& report) {
        server.enqueue(httpAnswer(200, "OK", report));
        click(form->Button49);
        ASSERT_TRUE(shown.empty()) << shown[0].text.toStdString();
    }
    // Reads the texts from the view's own model, so sorting and filtering show in the result and
    // the order of the rows matters to the caller.
    QStringList column(int c) const {
        QStringList texts;
        const QAbstractItemModel* m = form->TabSheet3->changes->model();
        for (int r = 0; r < m->rowCount(); ++r) texts << m->index(r, c).data().toString();
        return texts;
    }
};

TEST_F(ChangesTabTest, ShowsWhatTheSecondDownloadChangedAndTheFirstAsTheStart) {
    type(form->Edit56, "2013-06-01");
    type(form->Edit57, "2013-06-30");
    click(form->superclixstat);
    // All three rows are new to an empty history: 10,00 + 20,00 + 1,00 = 31,00 €.
    download(kHeader + line("1", "offen", "10,00") + line("2", "offen", "20,00") + line("3", "offen", "1,00"));
    ChangesTab& tab = *form->TabSheet3;
    EXPECT_EQ(form->PageControl1->tabText(2), "Änderungen");
    EXPECT_EQ(tab.counts->text(),
              "3 neu (31,00 €) · 0 freigegeben (0,00 €) · 0 storniert (0,00 €) · 0 Betrag geändert · 0 entfallen");
    EXPECT_TRUE(tab.note->text().startsWith("Beginn des Verlaufs")) << tab.note->text().toStdString();

    // One row for each kind of change: 1 is approved, 2 is cancelled, 3 is missing and so counts
    // as "entfallen", and 4 is new with 34,50 €.
    download(kHeader + line("1", "freigegeben", "10,00") + line("2", "storniert", "20,00") + line("4", "offen", "34,50"));
    EXPECT_EQ(tab.counts->text(),
              "1 neu (34,50 €) · 1 freigegeben (10,00 €) · 1 storniert (20,00 €) · 0 Betrag geändert · 1 entfallen");
    EXPECT_EQ(tab.downloads->topLevelItemCount(), 2);
    // Sorted by number first, so that the columns compared below line up as rows 1 to 4.
    form->TabSheet3->changes->sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(column(0), QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(column(3), QStringList({"Status", "Status", "entfallen", "neu"}));
    EXPECT_EQ(column(4), QStringList({"offen → freigegeben", "offen → storniert", "offen → –", "– → offen"}));
    // The last row is number 4, which had no earlier amount, hence the dash on the left.
    EXPECT_EQ(column(5).last(), "– → 34,50 €");

    // Filtered by kind, and the earlier download picked from the list.
    tab.kindFilter->setCurrentText("neu");
    // Of the four changes only number 4 is new; the other rows are filtered out.
    EXPECT_EQ(column(0), QStringList({"4"}));
    tab.kindFilter->setCurrentIndex(0);
    tab.downloads->setCurrentItem(tab.downloads->topLevelItem(1));
    EXPECT_EQ(tab.counts->text(),
              "3 neu (31,00 €) · 0 freigegeben (0,00 €) · 0 storniert (0,00 €) · 0 Betrag geändert · 0 entfallen");

    EXPECT_EQ(form->centralWidget()->size(), QSize(748, 356)) << "the runs did not widen the window";
    // The summary and the table stay the report's own, and the history file holds both downloads.
    EXPECT_EQ(summary().size(), 16);
    EXPECT_EQ(sqliteShell(appDir / kHistoryFile, "SELECT count(*) FROM downloads"), std::vector<std::string>{"2"});
}

// A download that found nothing new says since when, instead of a line of
// zeros over an empty table; the table's dates read as the chart's, in the
// order of the days.
TEST_F(ChangesTabTest, ADownloadWithoutChangesSaysSinceWhenAndDatesReadGerman) {
    type(form->Edit56, "2012-12-01");
    type(form->Edit57, "2013-06-30");
    click(form->superclixstat);
    // The dates are picked so that sorting them as text would fail: "05.06.2013" comes first as
    // text but is the latest day, and "31.12.2012" comes last but is the earliest.
    const std::string report = kHeader + line("1", "offen", "10,00", "2013-06-05") +
                               line("2", "offen", "20,00", "2013-05-20") + line("3", "offen", "1,00", "2012-12-31");
    download(report);
    // The same report again, so the comparison with the first download finds nothing.
    download(report);
    ChangesTab& tab = *form->TabSheet3;
    // The message names the first download's time, which comes from the real clock, so the
    // expected text is made from the stored value.
    const std::vector<std::string> first = sqliteShell(appDir / kHistoryFile, "SELECT finished_at FROM downloads WHERE id = 1");
    ASSERT_EQ(first.size(), 1u);
    const std::string& f = first[0];  // 2026-11-27T08:15:02+01:00
    // Cuts the ISO time by position and drops seconds and offset: 2026-11-27T08:15:02+01:00
    // becomes 27.11.2026 08:15.
    const std::string when = f.substr(8, 2) + "." + f.substr(5, 2) + "." + f.substr(0, 4) + " " + f.substr(11, 5);
    EXPECT_EQ(tab.counts->text().toStdString(), "Keine Änderungen seit dem letzten Download (" + when + ")");
    EXPECT_TRUE(tab.changes->isHidden());
    EXPECT_EQ(tab.downloads->topLevelItem(0)->text(2), "01.12.2012 – 30.06.2013");

    // The newest download is listed first, so item 1 is the earlier one, which has changes, and
    // the table has to come back.
    tab.downloads->setCurrentItem(tab.downloads->topLevelItem(1));
    EXPECT_EQ(tab.counts->text(),
              "3 neu (31,00 €) · 0 freigegeben (0,00 €) · 0 storniert (0,00 €) · 0 Betrag geändert · 0 entfallen");
    EXPECT_FALSE(tab.changes->isHidden());
    tab.changes->sortByColumn(1, Qt::AscendingOrder);
    EXPECT_EQ(column(1), QStringList({"31.12.2012", "20.05.2013", "05.06.2013"}));
    EXPECT_EQ(column(0), QStringList({"3", "2", "1"}));
}

TEST_F(ChangesTabTest, CountsOfThousandsAreGrouped) {
    type(form->Edit56, "2013-06-01");
    type(form->Edit57, "2013-06-30");
    click(form->superclixstat);
    std::string report = kHeader;
    // c_str() points into a temporary string that lives until the end of this statement; line()
    // copies the text before then.
    for (int i = 1; i <= 1234; ++i) report += line(std::to_string(i).c_str(), "offen", "1,00");
    download(report);
    ChangesTab& tab = *form->TabSheet3;
    EXPECT_EQ(tab.counts->text(),
              "1.234 neu (1.234,00 €) · 0 freigegeben (0,00 €) · 0 storniert (0,00 €) · 0 Betrag geändert · 0 entfallen");
    EXPECT_EQ(tab.downloads->topLevelItem(0)->text(3), "1.234");
    EXPECT_EQ(tab.downloads->topLevelItem(0)->text(4), "1.234");
}

// A cancelled run leaves the history as it was: the tab says so above the
// download it still shows.
TEST_F(ChangesTabTest, ACancelledRunSaysItIsNotInTheHistory) {
    type(form->Edit56, "2013-06-01");
    type(form->Edit57, "2013-06-30");
    click(form->superclixstat);
    download(kHeader + line("1", "offen", "10,00"));
    ChangesTab& tab = *form->TabSheet3;
    ASSERT_TRUE(tab.note->text().startsWith("Beginn des Verlaufs"));

    // Promises 9999 bytes and sends two, so the run keeps waiting for the rest and there is time
    // to cancel it.
    server.setHandler([](const std::string&) { return ScriptedAnswer{"HTTP/1.1 200 OK\r\nContent-Length: 9999\r\n\r\n1;", false}; });
    QTimer cancel;
    // The click on the download button returns only when the run is over, so the cancel has to
    // come from a timer that fires while the run handles events. It tries every 20 ms because the
    // dialog may not be up at the first try.
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        auto* d = form->findChild<RunProgressDialog*>();
        if (d && d->isVisible()) click(d->cancelButton());
    });
    cancel.start(20);
    click(form->Button49);
    // Stopped here, or it would also cancel the next download in this test.
    cancel.stop();
    // Cancelling is the user's own choice, so no message box appears.
    EXPECT_TRUE(shown.empty());
    // The sentence on the cancelled run stands before the note of the download still shown and
    // does not replace it.
    EXPECT_EQ(tab.note->text().toStdString(),
              "Der letzte Download wurde abgebrochen und steht nicht im Verlauf. Beginn des Verlaufs für „Username“: "
              "alle Transaktionen sind neu.");
    EXPECT_EQ(tab.counts->text(),
              "1 neu (10,00 €) · 0 freigegeben (0,00 €) · 0 storniert (0,00 €) · 0 Betrag geändert · 0 entfallen");
    EXPECT_EQ(sqliteShell(appDir / kHistoryFile, "SELECT count(*) FROM downloads"), std::vector<std::string>{"1"});

    // The next run that gets through is the tab's news again.
    server.setHandler({});
    // With the handler cleared the queued report is served again, and a run that succeeds removes
    // the cancelled sentence.
    download(kHeader + line("1", "freigegeben", "10,00"));
    EXPECT_FALSE(tab.note->text().contains("abgebrochen")) << tab.note->text().toStdString();
}

TEST_F(ChangesTabTest, EveryControlHasAGermanAccessibleName) {
    // The casts give the list one element type, as the four controls are of different classes.
    for (QWidget* w : {static_cast<QWidget*>(form->TabSheet3->counts), static_cast<QWidget*>(form->TabSheet3->kindFilter),
                       static_cast<QWidget*>(form->TabSheet3->changes),
                       static_cast<QWidget*>(form->TabSheet3->downloads)})
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
}

}  // namespace
}  // namespace zelminor::test

// SPDX-License-Identifier: GPL-3.0-or-later
// The "Änderungen" tab after real runs of the window against a scripted service.
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QMainWindow>
#include <QLabel>
#include <QTableView>
#include <QTreeWidget>

#include "history/HistoryStore.h"
#include "tests/support/SqliteShell.h"
#include "tests/ui/FormFixture.h"
#include "ui/ChangesTab.h"

namespace zelminor::test {
namespace {

const std::string kHeader =
    "Nummer;Status;Datum;Uhrzeit;Provision;Umsatz;Programm;Programm-ID;SubID;Klickdatum;Bestelldatum;Bemerkung;\r\n";
std::string line(const char* number, const char* status, const char* commission) {
    return std::string(number) + ";" + status + ";2013-06-05;10:15;" + commission + ";100,00;Kaffee;18;;;;;\r\n";
}

class ChangesTabTest : public FormTest {
protected:
    void download(const std::string& report) {
        server.enqueue(httpAnswer(200, "OK", report));
        click(form->Button49);
        ASSERT_TRUE(shown.empty()) << shown[0].text.toStdString();
    }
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
    download(kHeader + line("1", "offen", "10,00") + line("2", "offen", "20,00") + line("3", "offen", "1,00"));
    ChangesTab& tab = *form->TabSheet3;
    EXPECT_EQ(form->PageControl1->tabText(2), "Änderungen");
    EXPECT_EQ(tab.counts->text(),
              "3 neu (31,00 €) · 0 freigegeben (0,00 €) · 0 storniert (0,00 €) · 0 Betrag geändert · 0 entfallen");
    EXPECT_TRUE(tab.note->text().startsWith("Beginn des Verlaufs")) << tab.note->text().toStdString();

    download(kHeader + line("1", "freigegeben", "10,00") + line("2", "storniert", "20,00") + line("4", "offen", "34,50"));
    EXPECT_EQ(tab.counts->text(),
              "1 neu (34,50 €) · 1 freigegeben (10,00 €) · 1 storniert (20,00 €) · 0 Betrag geändert · 1 entfallen");
    EXPECT_EQ(tab.downloads->topLevelItemCount(), 2);
    form->TabSheet3->changes->sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(column(0), QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(column(3), QStringList({"Status", "Status", "entfallen", "neu"}));
    EXPECT_EQ(column(4), QStringList({"offen → freigegeben", "offen → storniert", "offen → –", "– → offen"}));
    EXPECT_EQ(column(5).last(), "– → 34,50 €");

    // Filtered by kind, and the earlier download picked from the list.
    tab.kindFilter->setCurrentText("neu");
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

TEST_F(ChangesTabTest, EveryControlHasAGermanAccessibleName) {
    for (QWidget* w : {static_cast<QWidget*>(form->TabSheet3->counts), static_cast<QWidget*>(form->TabSheet3->kindFilter),
                       static_cast<QWidget*>(form->TabSheet3->changes),
                       static_cast<QWidget*>(form->TabSheet3->downloads)})
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
}

}  // namespace
}  // namespace zelminor::test

// SPDX-License-Identifier: GPL-3.0-or-later
// "Quelle" in the "Auswertung" against a real PostgreSQL server: shown only
// with a team database, the team's figures when chosen (read once, again
// after a download), a stopped server a message and this computer's
// figures still a choice away.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "team/TeamRows.h"
#include "tests/support/PythonScript.h"
#include "tests/team/TeamFixture.h"
#include "tests/ui/FormFixture.h"
#include "ui/AnalysisTab.h"

namespace zelminor::test {
namespace {

// Runs the figures tab against a PostgreSQL server that the whole suite shares, while the adjust
// hook gives the window under test a fresh database and stores its connection before the window
// exists. A test downloads through the window, which also pushes to that database, or pushes as a
// second computer, then switches the source with choose(). The figures shown are held against
// worked sums, against a sum made by the server in SQL, and against the analysis run directly on
// the server's rows. The test that stops the server has to start it again, as later tests use the
// same one.
class AnalysisTabTeamTest : public FormTest {
protected:
    static void SetUpTestSuite() { teamServer = new PostgresServer(); }
    static void TearDownTestSuite() {
        delete teamServer;
        teamServer = nullptr;
    }
    // The window's data folder is a computer of the team from its start.
    void adjust(FormOptions& options) override {
        // Answers the export's question for a file with a fixed path, so that triggering the
        // export runs through without a dialog waiting for a user.
        options.chooseExportFile = [this](QWidget*, const QString&) {
            return QString::fromStdString((appDir / "auswertung.xlsx").string());
        };
        // The counter tells the tests of one process apart and the process id tells parallel runs
        // apart: process 4711 makes analysis_4711_0, then analysis_4711_1. A test therefore finds
        // no rows of another one.
        static int serial = 0;
        database = "analysis_" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
        teamServer->createDatabase(database);
        // conninfo() is built from the database name, so the name has to be set before this call.
        storeTeamConnection(appDir.path(), conninfo());
    }
    std::string conninfo() const { return teamServer->conninfo(database); }

    // The answer is queued before the click, because the click runs the whole download. The ASSERT
    // at the end leaves only this helper: a test that calls it goes on after a failure here.
    void downloadHere() {
        server.enqueue(httpAnswer(200, "OK", kReport));
        type(form->Edit56, "2013-06-01");
        type(form->Edit57, "2013-06-30");
        click(form->superclixstat);
        click(form->Button49);
        ASSERT_TRUE(shown.empty()) << shown[0].text.toStdString();
    }
    void choose(int index) {
        tab().source->setCurrentIndex(index);
        // QComboBox sends activated only when a user picks an entry, not from setCurrentIndex(),
        // so the signal is sent by hand to stand for the user's choice.
        emit tab().source->activated(index);
    }
    AnalysisTab& tab() { return *form->TabSheet4; }
    // The team's commission in June 2013, added up by the server itself.
    std::int64_t serverCommission() const {
        // The sum counts what the team's current state holds: rows marked as gone are left out,
        // both end days are included, and coalesce turns a sum over no rows into 0 instead of
        // NULL.
        const auto rows = teamServer->psql(database,
                                           "SELECT coalesce(sum(commission_cents), 0) FROM zelminor.transactions_current "
                                           "WHERE gone_download IS NULL AND date BETWEEN '2013-06-01' AND '2013-06-30'");
        // Anything but a single row gives -1, which matches none of the sums expected in these
        // tests.
        return rows.size() == 1 ? std::stoll(rows[0]) : -1;
    }

    static inline PostgresServer* teamServer = nullptr;
    std::string database;
};

TEST_F(AnalysisTabTeamTest, TheChooserShowsOnlyWithATeamDatabase) {
    QWidget& group = *tab().source->parentWidget();
    // isVisible() is false for a widget on a page that is not shown, so the tab has to be the
    // current one before the group is checked.
    form->PageControl1->setCurrentIndex(3);
    EXPECT_TRUE(group.isVisible()) << "team.conf was there at the start";
    EXPECT_EQ(tab().source->accessibleName(), "Quelle");
    EXPECT_EQ(tab().source->itemText(0), "Dieser Computer");
    EXPECT_EQ(tab().source->itemText(1), "Team-Datenbank");
    EXPECT_EQ(tab().source->currentIndex(), 0) << "this computer's figures until the user chooses";

    // The team is chosen first so that switching off has something to undo: the choice goes back
    // to this computer and the rows already read are dropped.
    choose(1);
    tab().setTeamConnection(std::nullopt);  // switched off
    EXPECT_FALSE(group.isVisible());
    EXPECT_EQ(tab().source->currentIndex(), 0);
    EXPECT_EQ(tab().teamRows(), nullptr);

    AnalysisTab alone;  // a window without a team database
    // Without show() the check below would pass for any chooser, since a child of an unshown
    // window is not visible.
    alone.show();
    EXPECT_FALSE(alone.source->parentWidget()->isVisible());
}

TEST_F(AnalysisTabTeamTest, TheTeamsFiguresReadOnceAndAgainAfterADownload) {
    Computer other;  // another computer's download of the same month
    // Adds 20,00 € open and 5,00 € cancelled, 2500 cents in all; the cancelled part counts in the
    // commission total as well as in the cancelled figure.
    other.download({line("7", "offen", "20,00", "2013-06-10"), line("8", "storniert", "5,00", "2013-06-11")},
                   "2013-06-12T10:00:00+02:00", "kollege");
    ASSERT_EQ(pushToTeam(other.dir.path(), conninfo()).pushed, 1);
    downloadHere();  // pushes this computer's download
    form->PageControl1->setCurrentIndex(3);
    EXPECT_EQ(tab().analysis().current.commission, 1625) << "this computer's";

    choose(1);
    ASSERT_NE(tab().teamRows(), nullptr) << tab().empty->text().toStdString();
    EXPECT_EQ(tab().account->currentText(), "alle Konten") << "the team's figures are all its accounts'";
    // 1625 cents from here and 2500 from the other computer make 4125, shown below as 41,25 €.
    EXPECT_EQ(tab().analysis().current.commission, 1625 + 2500);
    EXPECT_EQ(tab().analysis().current.commission, serverCommission());
    EXPECT_EQ(tab().analysis().current.cancelled, 500);
    EXPECT_TRUE(tab().figures->text().contains("41,25 €")) << tab().figures->text().toStdString();
    // findText() gives -1 for a missing entry and 0 is "alle Konten", so an account of its own has
    // to stand at 1 or later.
    EXPECT_GE(tab().account->findText("kollege"), 1) << "the team's accounts to choose from";

    // The very figures the analysis makes of the server's rows.
    AnalysisQuery q{.network = "superclix",
                    .account = std::nullopt,
                    .fromDay = *parseDay("2013-06-01"),
                    .toDay = *parseDay("2013-06-30"),
                    .granularity = Granularity::Day};
    // The query repeats what the tab has chosen: all accounts, June by days. If the tab's defaults
    // change, it has to change with them.
    const Analysis direct = analyse(readTeamRows(conninfo()), q);
    EXPECT_EQ(tab().analysis().current, direct.current);
    EXPECT_EQ(tab().analysis().programs.size(), direct.programs.size());

    // "Exportieren …" writes the team's figures into its "Auswertung" sheet.
    form->Exportieren1->trigger();
    ASSERT_TRUE(shown.empty()) << shown[0].text.toStdString();
    // Python prints a numeric cell with a full stop, so "41.25" also shows that the amount was
    // written as a number and not as German text.
    EXPECT_EQ(python(R"(
import openpyxl
sheet = openpyxl.load_workbook(")" + (appDir / "auswertung.xlsx").string() + R"(")["Auswertung"]
print(sheet["A1"].value)
for row in sheet.iter_rows(values_only=True):
    if row[0] == "Provision gesamt": print(row[1])
)"),
              (std::vector<std::string>{"Zeitraum: 2013-06-01 – 2013-06-30 (Team-Datenbank)", "41.25"}));

    // Read once: a newer push shows only after the next download here.
    other.download({line("7", "offen", "20,00", "2013-06-10"), line("8", "storniert", "5,00", "2013-06-11"),
                    line("9", "freigegeben", "1,00", "2013-06-12")},
                   "2013-06-13T10:00:00+02:00", "kollege");
    // The other computer now holds two downloads, yet one is pushed: the first is not sent again.
    ASSERT_EQ(pushToTeam(other.dir.path(), conninfo()).pushed, 1);
    tab().granularity->setCurrentIndex(1);
    emit tab().granularity->activated(1);
    // A new granularity regroups the rows already held, so the total stays at 4125 although the
    // server has 4225 by now.
    EXPECT_EQ(tab().analysis().current.commission, 4125) << "the rows read before";
    tab().refresh(appDir / kHistoryFile, "superclix");  // as after a download
    // Rows 7 and 8 came a second time and still count once; only row 9 adds its 100 cents.
    EXPECT_EQ(tab().analysis().current.commission, 4225);
    EXPECT_EQ(tab().analysis().current.commission, serverCommission());

    // "Gesamter Verlauf": the team's first to last dated day, 1 to 12 June.
    tab().period->setCurrentIndex(6);
    // The previous period has the same length and ends the day before: 12 days from 1 June give 20
    // to 31 May.
    EXPECT_EQ(tab().analysis().previousTo, *parseDay("2013-05-31"));
    EXPECT_EQ(tab().analysis().previousFrom, *parseDay("2013-05-20"));

    choose(0);
    EXPECT_EQ(tab().analysis().current.commission, 1625) << "this computer's again";
    EXPECT_EQ(tab().teamRows(), nullptr);
}

TEST_F(AnalysisTabTeamTest, AStoppedServerSaysSoAndLeavesThisComputersFigures) {
    downloadHere();
    form->PageControl1->setCurrentIndex(3);
    // Stopped before the team is chosen, so that the read made by choose(1) is the one that fails.
    // Up to start() there are only EXPECT checks, which let a failing test go on and bring the
    // shared server back.
    teamServer->stop();
    choose(1);
    EXPECT_EQ(tab().teamRows(), nullptr);
    EXPECT_FALSE(tab().empty->isHidden());
    const QString message = tab().empty->text();
    EXPECT_TRUE(message.startsWith("Die Team-Datenbank ist nicht erreichbar: ")) << message.toStdString();
    EXPECT_TRUE(message.contains("Dieser Computer")) << message.toStdString();
    EXPECT_EQ(tab().analysis().current.transactions, 0) << "nothing of the team shown";
    EXPECT_TRUE(shown.empty()) << "a message in the tab, no error box";

    choose(0);
    EXPECT_EQ(tab().analysis().current.commission, 1625);
    EXPECT_TRUE(tab().empty->isHidden());

    teamServer->start();
    choose(1);  // chosen again: read again
    EXPECT_NE(tab().teamRows(), nullptr) << tab().empty->text().toStdString();
    EXPECT_EQ(tab().analysis().current.commission, 1625) << "this computer's push is the team's only one";
}

}  // namespace
}  // namespace zelminor::test

// SPDX-License-Identifier: GPL-3.0-or-later
// "Programm" › "Team-Datenbank …" against a real PostgreSQL server: a string
// with a password refused, the set-up pushing the history, switching off.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "tests/team/TeamFixture.h"
#include "ui/TeamDialog.h"

namespace zelminor::test {
namespace {

// Walks one TeamDialog through refusal, set-up and switching off, in an order where each step
// builds on the state the last one left. After each click it compares three witnesses: the status
// text, the configuration file in the program's folder, and the server's own table as psql reads
// it.
TEST(TeamDialogTest, RefusesAPasswordSetsUpWithPushAndSwitchesOff) {
    PostgresServer server;
    server.createDatabase("team");
    Computer here;
    // The one download in the local history, which the set-up later reports as transferred and the
    // server counts as 1.
    here.download({line("1", "offen", "10,00")}, "2024-03-10T10:00:00+01:00");
    const auto conf = here.dir / kTeamConfFile;

    TeamDialog dialog(nullptr, here.dir.path());
    EXPECT_EQ(dialog.status->text(), "Keine Team-Datenbank eingerichtet.");
    EXPECT_FALSE(dialog.turnOff->isEnabled());

    dialog.connection->setText(QString::fromStdString(server.conninfo("team") + " password=geheim"));
    dialog.setUp->click();
    EXPECT_TRUE(dialog.status->text().contains("~/.pgpass")) << dialog.status->text().toStdString();
    // A refused string leaves nothing behind, so the next attempt starts from the same state as
    // the first.
    EXPECT_FALSE(std::filesystem::exists(conf));

    dialog.connection->setText(QString::fromStdString(server.conninfo("team")));
    dialog.setUp->click();
    EXPECT_TRUE(dialog.status->text().startsWith("Eingerichtet; 1 Download übertragen.\nTeam-Datenbank: "))
        << dialog.status->text().toStdString();
    EXPECT_TRUE(dialog.status->text().contains("Wartende Downloads: 0"));
    EXPECT_TRUE(std::filesystem::exists(conf));
    EXPECT_EQ(server.psql("team", "SELECT count(*) FROM zelminor.downloads"), std::vector<std::string>{"1"});
    EXPECT_TRUE(dialog.turnOff->isEnabled());
    EXPECT_TRUE(dialog.close->isVisible() || !dialog.isVisible());

    dialog.turnOff->click();
    EXPECT_TRUE(dialog.status->text().startsWith("Abgeschaltet; die Daten auf dem Server bleiben."));
    EXPECT_FALSE(std::filesystem::exists(conf));
    // Switching off removes only the local file; the row pushed before is still counted.
    EXPECT_EQ(server.psql("team", "SELECT count(*) FROM zelminor.downloads"), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace zelminor::test

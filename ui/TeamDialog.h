// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Programm" › "Team-Datenbank …": the team database's set-up as the
// command line's --team, --team-status and --team-off do it, in a small
// German dialog. The connection and the push run on this thread; the
// dialog keeps answering while they wait (their observer lets events
// through), and "Abbrechen" stops them.
#include <QDialog>

#include <filesystem>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zelminor {

class TeamDialog final : public QDialog {
    Q_OBJECT
public:
    TeamDialog(QWidget* parent, std::filesystem::path appDir);

    QLineEdit* connection = nullptr;  // the libpq connection string, no password
    QLabel* status = nullptr;         // where it points, what waits, the last push; or what failed
    QPushButton* setUp = nullptr;     // "Einrichten"
    QPushButton* turnOff = nullptr;   // "Abschalten"
    QPushButton* cancel = nullptr;    // "Abbrechen", while the server is asked
    QPushButton* close = nullptr;     // "Schließen"

private:
    void showStatus(const QString& before = {});
    void runSetUp();
    void runTurnOff();
    std::filesystem::path appDir_;
    bool working_ = false, cancelled_ = false;
};

}  // namespace zelminor

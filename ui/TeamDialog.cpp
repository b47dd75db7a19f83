// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TeamDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "team/TeamDatabase.h"

namespace zelminor {

// Sets up or turns off the connection to a team database and shows its present state. Setting up
// runs inside the button's handler: the progress callback handles events while the server is
// awaited, and the cancel button merely sets cancelled_, which that callback returns. Both actions
// end in showStatus, which puts their outcome above a freshly read state.
TeamDialog::TeamDialog(QWidget* parent, std::filesystem::path appDir) : QDialog(parent), appDir_(std::move(appDir)) {
    setWindowTitle(QStringLiteral("Team-Datenbank"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("&Verbindung (PostgreSQL, etwa postgresql://server/datenbank oder "
                                            "service=NAME):"),
                             this);
    connection = new QLineEdit(this);
    connection->setAccessibleName(QStringLiteral("Verbindung"));
    connection->setMinimumWidth(420);
    // The buddy makes the label's Alt+V shortcut move the focus to the input field.
    label->setBuddy(connection);
    auto* hint = new QLabel(QStringLiteral("Das Programm speichert kein Passwort: es gehört in ~/.pgpass."), this);
    status = new QLabel(this);
    status->setWordWrap(true);
    // Selectable, so that an error message can be copied.
    status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    status->setAccessibleName(QStringLiteral("Stand"));
    auto* buttons = new QDialogButtonBox(this);
    setUp = buttons->addButton(QStringLiteral("&Einrichten"), QDialogButtonBox::AcceptRole);
    turnOff = buttons->addButton(QStringLiteral("&Abschalten"), QDialogButtonBox::DestructiveRole);
    cancel = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    close = buttons->addButton(QStringLiteral("Schließen"), QDialogButtonBox::RejectRole);
    // cancel and close take turns: cancel is visible only while runSetUp is working.
    cancel->setVisible(false);
    setUp->setDefault(true);
    // The casts give the list one common element type; its order is the order from top to bottom.
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(connection), static_cast<QWidget*>(hint),
                       static_cast<QWidget*>(status), static_cast<QWidget*>(buttons)})
        layout->addWidget(w);
    connect(setUp, &QPushButton::clicked, this, &TeamDialog::runSetUp);
    connect(turnOff, &QPushButton::clicked, this, &TeamDialog::runTurnOff);
    connect(cancel, &QPushButton::clicked, this, [this] { cancelled_ = true; });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    if (const auto stored = loadTeamConnection(appDir_)) connection->setText(QString::fromStdString(*stored));
    showStatus();
}

// `before` is the outcome of the action just finished and comes first; the constructor passes
// none. An Error while reading the state becomes a line of text, so the outcome is still shown.
void TeamDialog::showStatus(const QString& before) {
    QStringList lines;
    if (!before.isEmpty()) lines << before;
    try {
        const TeamStatus s = teamStatus(appDir_);
        if (!s.conninfo) {
            lines << QStringLiteral("Keine Team-Datenbank eingerichtet.");
        } else {
            lines << QString::fromStdString("Team-Datenbank: " + teamServerName(*s.conninfo));
            lines << QString::fromStdString("Wartende Downloads: " + std::to_string(s.waiting.size()));
            lines << QString::fromStdString("Letzte Übertragung: " + s.lastPushedAt.value_or("noch keine"));
        }
        // Turning off is offered only while a connection is stored.
        turnOff->setEnabled(s.conninfo.has_value());
    } catch (const Error& e) { lines << QString::fromStdString(e.what()); }
    status->setText(lines.join(QLatin1Char('\n')));
}

void TeamDialog::runSetUp() {
    // Events are handled during the work, so this handler could be entered again before it has
    // returned.
    if (working_) return;
    // Clears a cancel left from an earlier attempt, which would otherwise make the first progress
    // call return false.
    working_ = cancelled_ = false;
    working_ = true;
    setUp->setEnabled(false);
    turnOff->setEnabled(false);
    close->setVisible(false);
    cancel->setVisible(true);
    status->setText(QStringLiteral("Verbindung zur Team-Datenbank …"));
    // The server's answer is waited for here: events go on meanwhile.
    const ProgressObserver progress = [this](const Progress&) {
        // The click on cancel is delivered in here, so the flag is read only after it.
        QApplication::processEvents();
        return !cancelled_;
    };
    QString outcome;
    try {
        // Blanks around a pasted connection text are cut off. The same string goes to both steps
        // below.
        const std::string conninfo = connection->text().trimmed().toStdString();
        setUpTeam(appDir_, conninfo, progress);
        const TeamOutcome pushed = pushToTeam(appDir_, conninfo, progress);
        // One download gives "Eingerichtet; 1 Download übertragen.", while 0 or 3 take the plural.
        // A message from the push follows on a line of its own.
        outcome = QString::fromStdString("Eingerichtet; " + std::to_string(pushed.pushed) +
                                         (pushed.pushed == 1 ? " Download" : " Downloads") + " übertragen.");
        if (!pushed.message.empty()) outcome += QLatin1Char('\n') + QString::fromStdString(pushed.message);
    } catch (const Cancelled&) {
        outcome = QStringLiteral("Abgebrochen; nichts wurde eingerichtet.");
    } catch (const Error& e) { outcome = QString::fromStdString(std::string("Nicht eingerichtet: ") + e.what()); }
    // Cancelled and Error have been turned into text by now, so the buttons come back after those
    // too. turnOff is left to showStatus, as it depends on what is stored.
    working_ = false;
    cancel->setVisible(false);
    close->setVisible(true);
    setUp->setEnabled(true);
    showStatus(outcome);
}

void TeamDialog::runTurnOff() {
    // The removal runs before showStatus reads the state, so the lines and the turnOff button
    // already reflect it. The result of the call only picks the wording.
    showStatus(removeTeamConnection(appDir_) ? QStringLiteral("Abgeschaltet; die Daten auf dem Server bleiben.")
                                             : QStringLiteral("Es war keine Team-Datenbank eingerichtet."));
}

}  // namespace zelminor

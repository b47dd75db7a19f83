// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's one window, Form1 of class TForm1.
//
// Layers, each a library of its own folder, each using only those below it
// (the build gives each folder only its own and lower folders' headers):
//   app/      the program start, the command line, the session bus, notices
//   ui/       this window (Qt): controls, handlers, progress dialog, grid, tabs
//   run/      the one owner of a download's steps, for window and command line
//   export/   the CSV and XLSX exports
//   team/     the shared team database (PostgreSQL)
//   history/  the local history (SQLite): store, merge, analysis
//   account/  account files and password protection
//   report/   result table, import, amounts, the three networks' reports, HTML
//             export; report/Network.h holds what differs between the networks
//   value/    cents, days, statuses, change kinds, the period: one home each
//   http/     the HTTP(S) transport: one GET, cookies, time limits, decoding
//   text/     the error type, encodings, text files, progress and cancel
// Only ui/ and app/ use Qt.
//
// The controls keep their form-designer names (also as objectName), so the
// same name finds a control in code, tests and accessibility tools:
//
//   PageControl1        tab control filling the window; pages TabSheet1
//                       ("Konfiguration / allgem. Angaben") and Tabsheet2
//                       ("Analyse / Ergebnisse - komplett")
//   Edit54              user name of the network account
//   Edit55              password (masked)
//   superclixstat       radio button: the Superclix network
//   adcell_stat         radio button: the Adcell network
//   awin_stat           radio button: the Awin network (publisher id and API token in the two fields)
//   Label26             caption "Analysezeitraum" of the period
//   Edit56, Edit57      start and end date of the period, YYYY-MM-DD
//   Button49            "Download": runs the report of the selected network
//   MonthCalendar1      month calendar with range selection (RangeCalendar)
//   Button1             "Bestätigen": copies the calendar's period into
//                       Edit56 and Edit57
//   Zusammenfassung     caption of the summary pane
//   Memo2               the summary pane (SummaryPane appends the reports'
//                       lines); its context menu PopupMenu1 has Lschen1
//                       "Löschen"
//   StringGrid1         the result grid on Tabsheet2 (ResultGrid over the
//                       engine's ResultTable)
//   TabSheet3           page "Änderungen" (ChangesTab): what the selected
//                       download of the current network changed
//   TabSheet4           page "Auswertung" (AnalysisTab): the history's figures,
//                       or with "Quelle" the team database's
//   MainMenu1           the menu bar; menu Programm1 "Programm" with the
//                       items Exportieren1 "Exportieren …" (Ctrl+E),
//                       TeamDatenbank1 "Team-Datenbank …" (TeamDialog) and
//                       Beenden1 "Beenden"
// and, not a control, IdHTTP1: the long-lived HTTP client of the Adcell report.
//
// Each handler is the control's name plus the event and runs behind the one
// ErrorGuard: an error ends the command, the error box shows it, and the
// window keeps what the command had done; a cancelled run shows no box.
//
// A report run (Button49Click) calls runReport (run/ReportRun.h), the
// routine the command line calls too, and afterwards shows what the
// history's step could not do. It still runs inside its handler on the window's
// one thread. Its RunProgress is the run's ProgressObserver: the transport and
// the later phases call it often, and each call lets Qt handle what has queued
// up (repaints, the desktop's liveness checks, the progress dialog's
// "Abbrechen"), while an application-wide filter drops every click and key
// meant for the window, so nothing is replayed after the run. After half a
// second the RunProgressDialog shows what the run does. A second Download
// during a run is ignored; closing the window during a run cancels it and
// closes once the handler has returned (closeEvent, closeAfterRun_).
// Inside one phase the engine may use helper threads that end before the
// phase does (the report file's writer, the import's, sizing's and totals'
// block readers, the HTML's formatters); they never call the observer and
// never touch the window.
#include <QMainWindow>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/PasswordProtection.h"
#include "report/Amount.h"
#include "http/HttpClient.h"
#include "report/ReportContext.h"
#include "report/ResultTable.h"
#include "ui/ErrorBox.h"
#include "ui/GridMeasurer.h"
#include "ui/HistoryWatch.h"

class QAction;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace zelminor {

class AnalysisTab;
class ChangesTab;
class RangeCalendar;
class ResultGrid;
class RunProgress;
class SummaryPane;

// The two values that live for the program's whole run; set by FormCreate.
extern std::filesystem::path AppDir;  // see DataFolder.h; trailing separator
extern std::string AppTitle;

// What a test may put in place of the program's own surroundings.
struct FormOptions {
    std::filesystem::path appDir;  // empty: dataFolderFor(the executable's folder)
    ReportSettings settings = ReportSettings::builtIn();
    std::filesystem::path keyFolder;  // empty: PasswordProtection::defaultKeyFolder()
    ErrorPresenter presenter = showCriticalBox;
    // Asks where to export, given the suggested file name; empty: cancelled.
    std::function<QString(QWidget* parent, const QString& suggested)> chooseExportFile{};
    bool keepHistory = true;  // false: runs leave the history out (a benchmark's comparison)
};

class TForm1 final : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(FormOptions options = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, as the form designer names them.
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* Tabsheet2 = nullptr;
    QLineEdit* Edit54 = nullptr;
    QLineEdit* Edit55 = nullptr;
    QRadioButton* superclixstat = nullptr;
    QRadioButton* adcell_stat = nullptr;
    QRadioButton* awin_stat = nullptr;
    QButtonGroup* networkGroup = nullptr;
    QLabel* Label26 = nullptr;
    QLineEdit* Edit56 = nullptr;
    QLineEdit* Edit57 = nullptr;
    QPushButton* Button49 = nullptr;
    RangeCalendar* MonthCalendar1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* Zusammenfassung = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Lschen1 = nullptr;
    ResultGrid* StringGrid1 = nullptr;
    ChangesTab* TabSheet3 = nullptr;
    AnalysisTab* TabSheet4 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* Programm1 = nullptr;
    QAction* Exportieren1 = nullptr;
    QAction* TeamDatenbank1 = nullptr;  // "Team-Datenbank …"
    QAction* Beenden1 = nullptr;

    const ResultTable& table() const { return table_; }

    // Selects the network (its account fills the fields) and shows its "Änderungen".
    void showChangesOf(const NetworkInfo& network);
    // A download of another program (the command line) shows in the tabs; a
    // timer asks every two seconds.
    void watchHistory();

    // Handlers.
    void FormCreate();
    void Button49Click();
    void Button1Click();
    void superclixstatClick();
    void adcell_statClick();
    void awin_statClick();
    void Beenden1Click();
    void Exportieren1Click();
    void Lschen1Click();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void bindHandlers();
    template <typename Sender, typename Signal>
    void bind(Sender* sender, Signal signal, void (TForm1::*handler)());
    void loadAccount(Network network);
    // The network whose radio button is selected, if any.
    std::optional<Network> selectedNetwork() const;
    // The account fields' names say what the network asks for.
    void nameAccountFields(Network network);
    // The "Änderungen" tab for the selected network, optionally at a download.
    void refreshHistoryViews(std::optional<std::int64_t> download = std::nullopt);
    void showTeamSource();  // "Quelle" in the "Auswertung" where a team database is set

    FormOptions options_;
    ResultTable table_;
    GridMeasurer measurer_;
    HttpClient IdHTTP1;
    PasswordProtection protection_;
    RegionalSettings regional_;
    QString caption_;  // of the error box and the progress dialog
    ErrorGuard guard_;
    RunProgress* run_ = nullptr;  // the report run going on, if any
    bool closeAfterRun_ = false;
    std::optional<Network> shownNetwork_;  // whose report the table holds
    std::string shownStart_, shownEnd_;    // its period
    std::optional<std::int64_t> shownDownload_;
    HistoryWatch historyWatch_;  // the history as the tabs last read it
    std::unique_ptr<SummaryPane> summary_;
};

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Unit1.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

#include "account/AccountFile.h"
#include "http/Url.h"
#include "history/store/HistoryStore.h"
#include "report/FieldDate.h"
#include "run/ErrorAdvice.h"
#include "run/ReportExport.h"
#include "run/ReportRun.h"
#include "team/TeamDatabase.h"
#include "text/FreeMemory.h"
#include "ui/AnalysisTab.h"
#include "ui/ChangesTab.h"
#include "ui/DataFolder.h"
#include "ui/ExportDialog.h"
#include "ui/HistoryWatch.h"
#include "ui/PageTabAccessible.h"
#include "ui/ProgramStart.h"
#include "ui/RangeCalendar.h"
#include "ui/ResultGrid.h"
#include "ui/RunProgress.h"
#include "ui/SummaryPane.h"
#include "ui/TeamDialog.h"

namespace zelminor {

// Builds the main window in code, connects its controls to handlers and runs downloads and exports
// on the window's own thread. The constructor creates the controls, binds them and then calls
// FormCreate, which sets AppDir before anything reads files from it. A download takes its input
// from the first page's fields, fills table_ through runReport and then refreshes the history
// pages. While a download, an export or a read of the team's rows is going on, run_ points to its
// progress object; handlers, timer and close request check it because events still arrive during
// the work. The shown... members describe the report in table_, which may differ from what the
// fields say by now.
std::filesystem::path AppDir;
std::string AppTitle;

namespace {

// The first page's controls have fixed places, so this size must contain them. Memo2 reaches
// furthest right, to 376 + 361 = 737 of the 748 pixels, and down to 28 + 264 = 292, which leaves
// the rest of the 356 for the tab bar and margins.
constexpr int kClientWidth = 748;
constexpr int kClientHeight = 356;

// Appending an empty path element adds the trailing separator that AppDir is expected to have: a
// folder "x/bin" becomes "x/bin/".
std::filesystem::path executableFolder() {
    const QString dir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    return std::filesystem::path(QFile::encodeName(dir).toStdString()) / "";
}

std::filesystem::path keyFolderOf(const FormOptions& options) {
    return options.keyFolder.empty() ? PasswordProtection::defaultKeyFolder() : options.keyFolder;
}

CivilDate civil(QDate d) { return {d.year(), d.month(), d.day()}; }

QString fieldText(CivilDate date) { return QString::fromStdString(DateToFieldText(date)); }

// The service's host for the progress dialog; a base URL that does not
// parse is the report's error to tell, so it is named as it stands here.
QString hostOf(const std::string& baseUrl) {
    try {
        return QString::fromStdString(parseUrl(baseUrl).host);
    } catch (const Error&) { return QString::fromStdString(baseUrl); }
}

// Returns the widget with its own type, so that a control can be created, placed and assigned in
// one expression. No layout manages these widgets; their coordinates are relative to the parent
// page.
template <typename W>
W* place(W* widget, int left, int top, int width, int height, const QString& accessibleName) {
    widget->setGeometry(left, top, width, height);
    widget->setAccessibleName(accessibleName);
    return widget;
}

// One non-empty cell is enough to end the search. A table without rows or columns counts as empty
// too, as the loops then never reach a cell.
bool tableIsEmpty(const ResultTable& table) {
    for (int row = 0; row < table.rowCount(); ++row)
        for (int column = 0; column < table.columnCount(); ++column)
            if (!table.cell(column, row).empty()) return false;
    return true;
}

QLabel* label(QWidget* parent, const QString& text, int left, int top) {
    auto* l = new QLabel(text, parent);
    l->move(left, top);
    // Outside a layout nothing else would size the label to its text.
    l->adjustSize();
    return l;
}

}  // namespace

// Members are initialised in the order the header declares them, whatever the order here. options_
// has to stay ahead of IdHTTP1, protection_ and guard_, which read it; the parameter itself has
// been moved from by then.
TForm1::TForm1(FormOptions options, QWidget* parent)
    : QMainWindow(parent),
      options_(std::move(options)),
      measurer_(programFont()),
      IdHTTP1(options_.settings.http),
      protection_(keyFolderOf(options_)),
      regional_(RegionalSettings::fromProcessLocale()),
      caption_(errorBoxCaption(QCoreApplication::applicationFilePath())),
      guard_(options_.presenter, caption_, [this](const std::string& message) {
          // Looked up when an error is reported, not when the guard is built, so the advice gets
          // the file of the report shown at that moment. Until a run has announced its period
          // there is none, and the path stays empty.
          const std::filesystem::path report = shownNetwork_ ? AppDir / networkInfo(*shownNetwork_).csvFile
                                                             : std::filesystem::path();
          return QString::fromStdString(adviceFor(message, report));
      }) {
    setObjectName(QStringLiteral("Form1"));
    setFont(programFont());
    setLocale(QLocale(QLocale::German, QLocale::Germany));
    describeTabBarsForScreenReaders();
    createControls();
    // SummaryPane works on Memo2 by reference, so this has to follow createControls; the handlers
    // bound next use both.
    summary_ = std::make_unique<SummaryPane>(*Memo2);
    bindHandlers();
    // The sizes above are for the area below the menu bar, so the bar's height is added.
    resize(kClientWidth, kClientHeight + MainMenu1->sizeHint().height());
    // Smaller, the first tab's controls (placed where the form puts them) would be cut off.
    setMinimumSize(kClientWidth, kClientHeight + MainMenu1->sizeHint().height());
    // Last, as it fills fields and refreshes pages that must exist by now. It runs behind the
    // guard like any other handler, though no event triggers it.
    guard_.run(this, [this] { FormCreate(); });
}

// Defined here because the header only forward-declares SummaryPane, and unique_ptr needs the
// complete type to delete it.
TForm1::~TForm1() = default;

// Creates each control once and leaves no handler of the form connected except the memo's context
// menu, the page shortcuts and the hooks of TabSheet4. The order of the addTab calls fixes the
// page numbers: 0 and 1 here, then 2 for TabSheet3 and 3 for TabSheet4; showChangesOf relies on
// the 2.
void TForm1::createControls() {
    MainMenu1 = menuBar();
    MainMenu1->setAccessibleName(QStringLiteral("Menüleiste"));
    Programm1 = MainMenu1->addMenu(QStringLiteral("Programm"));
    Exportieren1 = Programm1->addAction(QStringLiteral("Exportieren \u2026"));
    Exportieren1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    TeamDatenbank1 = Programm1->addAction(QStringLiteral("Team-Datenbank \u2026"));
    Beenden1 = Programm1->addAction(QStringLiteral("Beenden"));

    auto* client = new QWidget(this);
    client->setBackgroundRole(QPalette::Button);
    client->setAutoFillBackground(true);
    setCentralWidget(client);
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    PageControl1 = new QTabWidget(client);
    PageControl1->setAccessibleName(QStringLiteral("Registerkarten"));
    if (auto* tabs = PageControl1->findChild<QTabBar*>()) tabs->setAccessibleName(QStringLiteral("Seiten"));
    clientLayout->addWidget(PageControl1);

    // Created without a parent: addTab hands the page to the tab widget, which then owns it.
    TabSheet1 = new QWidget;
    PageControl1->addTab(TabSheet1, QStringLiteral("Konfiguration / allgem. Angaben"));
    Tabsheet2 = new QWidget;
    PageControl1->addTab(Tabsheet2, QStringLiteral("Analyse / Ergebnisse - komplett"));

    QWidget* p = TabSheet1;
    Edit54 = place(new QLineEdit(QStringLiteral("Username"), p), 6, 7, 121, 21, QStringLiteral("Benutzername"));
    superclixstat = place(new QRadioButton(QStringLiteral("Superclix"), p), 133, 7, 77, 17,
                          QStringLiteral("Superclix"));
    adcell_stat = place(new QRadioButton(QStringLiteral("Adcell"), p), 133, 30, 78, 17, QStringLiteral("Adcell"));
    awin_stat = place(new QRadioButton(QStringLiteral("Awin"), p), 133, 53, 77, 17, QStringLiteral("Awin"));
    Edit55 = place(new QLineEdit(QStringLiteral("Passwort"), p), 6, 30, 121, 21, QStringLiteral("Passwort"));
    Edit55->setEchoMode(QLineEdit::Password);
    Label26 = label(p, QStringLiteral("Analysezeitraum"), 8, 57);
    Edit56 = place(new QLineEdit(QStringLiteral("Startdatum"), p), 8, 76, 121, 21, QStringLiteral("Startdatum"));
    Edit57 = place(new QLineEdit(QStringLiteral("Enddatum"), p), 8, 103, 121, 21, QStringLiteral("Enddatum"));
    Button49 = place(new QPushButton(QStringLiteral("Download"), p), 208, 30, 57, 25, QStringLiteral("Download"));
    Button49->setAutoDefault(true);  // Return and Enter click the focused button, as Space does
    MonthCalendar1 = place(new RangeCalendar(p), 135, 76, 191, 160, QStringLiteral("Zeitraum-Kalender"));
    Button1 = place(new QPushButton(QStringLiteral("Bestätigen"), p), 251, 242, 75, 25, QStringLiteral("Bestätigen"));
    Button1->setAutoDefault(true);
    Zusammenfassung = label(p, QStringLiteral("Zusammenfassung"), 376, 9);
    Memo2 = place(new QPlainTextEdit(p), 376, 28, 361, 264, QStringLiteral("Zusammenfassung"));
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo2->setTabChangesFocus(true);  // Tab moves on, as everywhere else in the window
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Makes Qt send a signal instead of opening the text field's standard menu, so that PopupMenu1
    // can appear in its place.
    Memo2->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu1 = new QMenu(Memo2);
    Lschen1 = PopupMenu1->addAction(QStringLiteral("Löschen"));
    connect(Memo2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(Memo2->mapToGlobal(at)); });

    // Neither network is selected at start; choosing one deselects the other.
    networkGroup = new QButtonGroup(this);
    networkGroup->setExclusive(true);
    networkGroup->addButton(superclixstat);
    networkGroup->addButton(adcell_stat);
    networkGroup->addButton(awin_stat);

    const QWidget* order[] = {Edit54, superclixstat, adcell_stat,    awin_stat, Edit55, Edit56,
                              Edit57, Button49,      MonthCalendar1, Button1,   Memo2};
    // setTabOrder links two widgets at a time, so the 11 entries need 10 calls, each pair starting
    // where the last one ended. A new control on the first page belongs in the array at its place
    // in the keyboard order.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));

    StringGrid1 = new ResultGrid(table_, Tabsheet2);
    // The same measurer is handed to runReport, so the grid has to draw with its font for measured
    // and drawn text to agree.
    StringGrid1->setFont(measurer_.font());
    StringGrid1->setAccessibleName(QStringLiteral("Ergebnisse"));
    auto* gridLayout = new QVBoxLayout(Tabsheet2);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->addWidget(StringGrid1);

    // The history's pages are scrolled, so that the window keeps its size;
    // enlarged, they grow with it.
    const auto addScrolledPage = [this](QWidget* page, const QString& title) {
        auto* scrolled = new QScrollArea;
        scrolled->setWidget(page);
        // Lets the page grow with the scroll area; without it the page would keep its own size in
        // an enlarged window.
        scrolled->setWidgetResizable(true);
        scrolled->setFrameShape(QFrame::NoFrame);
        scrolled->setAccessibleName(title);
        PageControl1->addTab(scrolled, title);
    };
    TabSheet3 = new ChangesTab;
    addScrolledPage(TabSheet3, QStringLiteral("Änderungen"));
    TabSheet4 = new AnalysisTab;
    // Reads the fields at each call, so the tab gets the dates as they stand then and not as they
    // were at start.
    TabSheet4->dateFields = [this] { return std::pair{Edit56->text(), Edit57->text()}; };
    TabSheet4->progressCaption = caption_;
    // A read of the team's rows is a run like a download: one at a time, and
    // closing the window cancels it.
    TabSheet4->reading = [this](RunProgress* read) {
        run_ = read;
        // The tab passes its progress object at the start and null at the end. The short-circuit
        // leaves closeAfterRun_ alone at the start; at the end exchange reads and clears it in one
        // step. The zero timer puts off the close until control is back in the event loop, after
        // the read's own calls have returned.
        if (!read && std::exchange(closeAfterRun_, false)) QTimer::singleShot(0, this, [this] { Beenden1Click(); });
    };
    addScrolledPage(TabSheet4, QStringLiteral("Auswertung"));

    // Object names as in the form, for accessibility tools and tests.
    for (auto [object, name] :
         std::initializer_list<std::pair<QObject*, const char*>>{{PageControl1, "PageControl1"},
                                                                 {TabSheet1, "TabSheet1"},
                                                                 {Tabsheet2, "Tabsheet2"},
                                                                 {Edit54, "Edit54"},
                                                                 {Edit55, "Edit55"},
                                                                 {superclixstat, "superclixstat"},
                                                                 {adcell_stat, "adcell_stat"},
                                                                 {awin_stat, "awin_stat"},
                                                                 {Label26, "Label26"},
                                                                 {Edit56, "Edit56"},
                                                                 {Edit57, "Edit57"},
                                                                 {Button49, "Button49"},
                                                                 {MonthCalendar1, "MonthCalendar1"},
                                                                 {Button1, "Button1"},
                                                                 {Zusammenfassung, "Zusammenfassung"},
                                                                 {Memo2, "Memo2"},
                                                                 {PopupMenu1, "PopupMenu1"},
                                                                 {Lschen1, "Lschen1"},
                                                                 {StringGrid1, "StringGrid1"},
                                                                 {TabSheet3, "TabSheet3"},
                                                                 {TabSheet4, "TabSheet4"},
                                                                 {MainMenu1, "MainMenu1"},
                                                                 {Programm1, "Programm1"},
                                                                 {Exportieren1, "Exportieren1"},
                                                                 {TeamDatenbank1, "TeamDatenbank1"},
                                                                 {Beenden1, "Beenden1"}})
        object->setObjectName(QLatin1String(name));
    PageControl1->setCurrentIndex(0);

    // Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn and Ctrl+PgUp turn the page wherever the focus is: a
    // table, the calendar or a text field would otherwise take them as moves of its own.
    const auto turnPage = [this](int step) {
        const int pages = PageControl1->count();
        // Adding the page count before the remainder keeps the value from going negative. With 4
        // pages, one step back from page 0 gives (0 - 1 + 4) % 4 = 3, and one step on from page 3
        // gives (3 + 1 + 4) % 4 = 0.
        PageControl1->setCurrentIndex((PageControl1->currentIndex() + step + pages) % pages);
    };
    // Shift+Tab usually reaches Qt as the key Backtab, but can also come as Tab with Shift, so
    // both forms are listed for the step back.
    for (const auto& [keys, step] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
                                     {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
                                     {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
                                     {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
                                     {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}}) {
        auto* shortcut = new QShortcut(keys, this);
        // The init-capture copies step, as a structured binding could not portably be captured by
        // name. turnPage is copied too, since the local one is gone when the shortcut fires.
        connect(shortcut, &QShortcut::activated, this, [turnPage, step = step] { turnPage(step); });
    }
}

// Routes a signal through guard_, so an exception from the handler ends there and does not travel
// into Qt's event loop. The lambda takes no arguments, which lets signals such as clicked(bool)
// drop theirs.
template <typename Sender, typename Signal>
void TForm1::bind(Sender* sender, Signal signal, void (TForm1::*handler)()) {
    connect(sender, signal, this, [this, handler] { guard_.run(this, [this, handler] { (this->*handler)(); }); });
}

void TForm1::bindHandlers() {
    bind(Button49, &QPushButton::clicked, &TForm1::Button49Click);
    bind(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    // A radio button's click is its becoming selected, by mouse or arrow key;
    // clicking the selected one again must not overwrite what was typed.
    const auto bindSelected = [this](QRadioButton* button, void (TForm1::*handler)()) {
        connect(button, &QRadioButton::toggled, this, [this, handler](bool selected) {
            // Switching networks toggles two buttons, the old one off and the new one on; only the
            // second may run a handler. Since toggled also fires for setChecked, showChangesOf
            // gets the same effect as a click.
            if (selected) guard_.run(this, [this, handler] { (this->*handler)(); });
        });
    };
    bindSelected(superclixstat, &TForm1::superclixstatClick);
    bindSelected(adcell_stat, &TForm1::adcell_statClick);
    bindSelected(awin_stat, &TForm1::awin_statClick);
    bind(Beenden1, &QAction::triggered, &TForm1::Beenden1Click);
    bind(Exportieren1, &QAction::triggered, &TForm1::Exportieren1Click);
    connect(TeamDatenbank1, &QAction::triggered, this, [this] {
        // exec returns only when the dialog is closed. The connection may have been set up or
        // turned off in it, so the source is read again afterwards.
        TeamDialog(this, AppDir).exec();
        showTeamSource();
    });
    bind(Lschen1, &QAction::triggered, &TForm1::Lschen1Click);
}

void TForm1::FormCreate() {
    AppTitle = "Ostrivane Zelminor v.0.1b";
    // Has to come before refreshHistoryViews below, which builds the history file's path from
    // AppDir and looks there for the team connection.
    AppDir = options_.appDir.empty() ? dataFolderFor(executableFolder()) : options_.appDir;
    Edit56->setText(QStringLiteral("2012-01-01"));
    Edit57->setText(fieldText(localToday(std::chrono::system_clock::now())));
    setWindowTitle(QString::fromStdString(AppTitle));
    refreshHistoryViews();
    auto* watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, [this] { watchHistory(); });
    watch->start(2000);
}

// Called by the timer FormCreate starts. The timer can fire in the middle of a run, because the
// run lets Qt handle events, hence the check of run_. Otherwise the pages are read again only if
// the file has gained a download since refreshHistoryViews last noted its state.
void TForm1::watchHistory() {
    if (run_) return;  // the run refreshes when it ends
    if (historyWatch_.downloadAdded(AppDir / kHistoryFile)) refreshHistoryViews();
}

// Brings both history pages in line with the selected network; with none selected they get an
// empty key. A download id makes TabSheet3 open at that download.
void TForm1::refreshHistoryViews(std::optional<std::int64_t> download) {
    const std::optional<Network> selected = selectedNetwork();
    const std::string network = selected ? std::string(networkInfo(*selected).key) : std::string();
    TabSheet3->refresh(AppDir / kHistoryFile, network, download);
    // Before the refresh of TabSheet4, so that the page is refreshed with the current connection
    // already set.
    showTeamSource();
    TabSheet4->refresh(AppDir / kHistoryFile, network);
    // Notes the file's state as shown; without this, watchHistory would take the window's own
    // download for one added by another program.
    historyWatch_.seen(AppDir / kHistoryFile);
}

// Where loading fails, conninfo stays empty and the tab is treated as if no team database were
// set. The error stops here, so that it cannot end the history refresh that calls this.
void TForm1::showTeamSource() {
    std::optional<std::string> conninfo;
    try {
        conninfo = loadTeamConnection(AppDir);
    } catch (const Error&) {
        // An unreadable team.conf: the team dialog says so; the tab shows this computer's figures.
    }
    TabSheet4->setTeamConnection(std::move(conninfo));
}

// Does the whole download before it returns. The outcome reaches the window by two ways: the local
// AfterRun object tidies up on each exit, including exceptions, while the lines after runReport
// are reached only if it did not throw. Cancelled and other errors go on to guard_.
void TForm1::Button49Click() {
    if (run_) return;  // one run at a time, however the click came
    const std::optional<Network> selected = selectedNetwork();
    if (!selected) return;

    const ReleaseFreeMemoryOnExit releaseAfterRun;  // last, after the grid shows the table
    // Whatever the run got to stays visible, also when it failed; a close
    // asked for during the run happens once it is over.
    struct AfterRun {
        TForm1& form;
        // Runs after the RunProgress below has been destroyed, as locals go in reverse order. run_
        // must be null before the delayed Beenden1Click, or closeEvent would refuse the close
        // again.
        ~AfterRun() {
            form.run_ = nullptr;
            form.StringGrid1->refreshFromTable();
            if (std::exchange(form.closeAfterRun_, false))
                QTimer::singleShot(0, &form, [f = &form] { f->Beenden1Click(); });
        }
    } afterRun{*this};
    RunProgress run(*this, caption_);
    // From here the window counts as busy: another download or an export returns at once, the
    // timer skips its check, and a close request cancels instead.
    run_ = &run;

    // Copies the texts, so the run works with the fields as they were at the click.
    const ReportInputs inputs{Edit54->text().toStdString(), Edit55->text().toStdString(), Edit56->text().toStdString(),
                              Edit57->text().toStdString()};
    // The table, the HTTP client and the measurer are members of the form and so outlive the run;
    // the grid and a later export still need the table after this context is gone.
    ReportContext ctx{.appDir = AppDir,
                      .settings = options_.settings,
                      .regional = regional_,
                      .table = table_,
                      .summary = *summary_,
                      .measurer = measurer_,
                      .idHttp1 = IdHTTP1,
                      .progress = run.observer()};
    const Network network = *selected;
    // baseUrl in the network's info is a pointer to a member of the settings, so this picks the
    // address configured for the selected network without a switch.
    run.setHost(hostOf(options_.settings.*networkInfo(network).baseUrl));
    // The table shows this run's period from the start, also when the run fails.
    const auto started = [this, network](const DownloadPeriod& period) {
        shownNetwork_ = network;
        shownStart_ = period.start;
        shownEnd_ = period.end;
        // The old id belongs to the report being replaced. Left standing, it would tie an export
        // after a failed run to the wrong download; the new id is set only when the report is
        // done.
        shownDownload_.reset();
    };
    // Wrapped in a lambda that is called at once, so result can be const although a cancelled run
    // needs handling of its own.
    const RunResult result = [&] {
        try {
            return runReport(ctx, network, inputs, protection_,
                             {.keepHistory = options_.keepHistory, .started = started});
        } catch (const Cancelled&) {
            TabSheet3->showRunCancelled();  // the summary pane keeps its own lines
            // Passed on, so that the lines below are skipped and guard_ ends the command.
            throw;
        }
    }();
    if (!result.reportDone) return;
    shownDownload_ = result.downloadId();
    const HistoryOutcome& history = result.history;
    refreshHistoryViews(shownDownload_);
    // The report is done and shown; what the history could not do is told after it.
    for (const std::string& message : {result.cutNotice, history.notice, history.error, result.team.message})
        if (!message.empty() && options_.presenter) options_.presenter(this, caption_, errorBoxText(message), {});
}

// Checking a button that was not selected runs its handler through toggled, which loads the
// account and refreshes the pages. If it was selected already, toggled does not fire, so the
// refresh below is needed for that case.
void TForm1::showChangesOf(const NetworkInfo& network) {
    (network.network == Network::Superclix ? superclixstat
     : network.network == Network::Adcell  ? adcell_stat
                                           : awin_stat)
        ->setChecked(true);
    refreshHistoryViews();
    PageControl1->setCurrentIndex(2);
}

void TForm1::Button1Click() {
    Edit56->setText(fieldText(civil(MonthCalendar1->firstSelected())));
    Edit57->setText(fieldText(civil(MonthCalendar1->lastSelected())));
}

// Without a stored account the fields keep what they hold.
void TForm1::loadAccount(Network network) {
    if (const auto account = LoadAccount(AppDir, network, protection_)) {
        Edit54->setText(QString::fromStdString(account->user));
        Edit55->setText(QString::fromStdString(account->password));
    }
}

// The button group is exclusive, so at most one test succeeds and their order does not matter.
// None succeeds until the first choice, and callers must handle the empty result.
std::optional<Network> TForm1::selectedNetwork() const {
    if (superclixstat->isChecked()) return Network::Superclix;
    if (adcell_stat->isChecked()) return Network::Adcell;
    if (awin_stat->isChecked()) return Network::Awin;
    return std::nullopt;
}

// The texts are set for each network, not just for Awin: the empty tooltips clear those an earlier
// choice of Awin left behind.
void TForm1::nameAccountFields(Network network) {
    const bool awin = network == Network::Awin;
    Edit54->setAccessibleName(awin ? QStringLiteral("Publisher-ID") : QStringLiteral("Benutzername"));
    Edit55->setAccessibleName(awin ? QStringLiteral("API-Token") : QStringLiteral("Passwort"));
    Edit54->setToolTip(awin ? QStringLiteral("Publisher-ID") : QString());
    Edit55->setToolTip(awin ? QStringLiteral("API-Token") : QString());
}

// Runs once the button is already checked, so refreshHistoryViews finds the new network through
// selectedNetwork. The other two network handlers follow the same steps.
void TForm1::superclixstatClick() {
    nameAccountFields(Network::Superclix);
    loadAccount(Network::Superclix);
    refreshHistoryViews();
}

void TForm1::adcell_statClick() {
    nameAccountFields(Network::Adcell);
    loadAccount(Network::Adcell);
    refreshHistoryViews();
}

void TForm1::awin_statClick() {
    nameAccountFields(Network::Awin);
    loadAccount(Network::Awin);
    refreshHistoryViews();
}

// During a run close only leads to closeEvent's cancel, and quitting here would end the event loop
// under a handler still at work. AfterRun calls this again when run_ is null, and then it quits.
void TForm1::Beenden1Click() {
    close();
    if (!run_) QCoreApplication::quit();  // during a run: once it has ended (closeEvent)
}

void TForm1::Lschen1Click() { summary_->clear(); }

// Writes the report held in table_, after checking that a run has announced one and that it has
// content. An empty file name means the user cancelled, which ends the command without an error.
void TForm1::Exportieren1Click() {
    if (run_) return;
    if (!shownNetwork_) throw Error("Noch kein Bericht geladen – laden Sie zuerst einen Bericht herunter.");
    // A failed download leaves the table empty: a file of it would hold nothing.
    if (tableIsEmpty(table_))
        throw Error("Die Tabelle ist leer – der letzte Download ist gescheitert. Es gibt nichts zu exportieren.");
    const NetworkInfo& network = networkInfo(*shownNetwork_);
    // Uses the period stored with the table; the date fields may have been edited since the
    // download.
    const QString suggested = QString::fromStdString(suggestedExportName(network, shownStart_, shownEnd_));
    const QString chosen = options_.chooseExportFile ? options_.chooseExportFile(this, suggested)
                                                     : chooseSpreadsheetFile(this, suggested);
    if (chosen.isEmpty()) return;
    RunProgress progress(*this, caption_);
    run_ = &progress;
    // Clears run_ also when exportReport throws. Declared after progress, it is destroyed first,
    // so run_ never points to a progress object that is gone.
    struct Done {
        TForm1& form;
        ~Done() { form.run_ = nullptr; }
    } done{*this};
    exportReport(std::filesystem::path(QFile::encodeName(chosen).toStdString()), {.table = table_,
                                                                                  .network = network,
                                                                                  .regional = regional_,
                                                                                  .historyFile = AppDir / kHistoryFile,
                                                                                  .download = shownDownload_,
                                                                                  .periodStart = shownStart_,
                                                                                  .periodEnd = shownEnd_,
                                                                                  .analysisRows = TabSheet4->teamRows(),
                                                                                  .progress = progress.observer()});
}

// Reached from the window's close button as well as from Beenden1Click. Ignoring the event keeps
// the window alive while the run's handler still uses it; closeAfterRun_ carries the wish over to
// the end of a download or a team read.
void TForm1::closeEvent(QCloseEvent* event) {
    if (run_) {
        // The run is a call further down this thread's stack: stop it, and
        // close when it has returned.
        run_->cancel();
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TForm1::changeEvent(QEvent* event) {
    // The amounts follow the user's regional settings, also when they change.
    if (event->type() == QEvent::LocaleChange) regional_ = RegionalSettings::fromProcessLocale();
    QMainWindow::changeEvent(event);
}

}  // namespace zelminor

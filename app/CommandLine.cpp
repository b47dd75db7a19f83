// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QMessageLogContext>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "account/AccountFile.h"
#include "app/DesktopNotice.h"
#include "history/store/HistoryStore.h"
#include "history/merge/TransactionFields.h"
#include "report/FieldDate.h"
#include "report/RunLock.h"
#include "run/ReportExport.h"
#include "run/ReportRun.h"
#include "team/TeamDatabase.h"
#include "text/AsciiCase.h"
#include "ui/GridMeasurer.h"
#include "ui/ProgramStart.h"

namespace zelminor {

namespace {

// Flushes after each line, so output shows up at once even when it goes to a pipe or a log file,
// where stdout would otherwise hold it back until its buffer fills.
void say(FILE* to, const std::string& line) {
    std::fputs(line.c_str(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

// Shows progress on stderr now and then, unless asked to be quiet.
class StderrProgress {
public:
    explicit StderrProgress(bool quiet) : quiet_(quiet) {}
    // Prints when the phase changes or when at least a second has passed since the last printed
    // line. With reports at 0.0 s, 0.3 s and 1.1 s in one phase, the first and third are printed.
    // A new phase at 0.3 s would be printed at once and start the second anew. The result is true
    // in every branch, quiet or not.
    bool operator()(const Progress& p) {
        if (quiet_) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_ && p.phase == last_) return true;
        next_ = now + std::chrono::seconds(1);
        last_ = p.phase;
        std::string line = phaseName(p.phase);
        // A phase without a known total shows its name alone, as "0 von 0" would tell nothing.
        if (p.total > 0) line += ": " + std::to_string(p.done) + " von " + std::to_string(p.total);
        say(stderr, line + " …");
        return true;
    }

private:
    bool quiet_;
    Phase last_ = Phase::Connecting;
    std::chrono::steady_clock::time_point next_{};
};

// The history's reading of a period's day, so that a date the command line
// takes is one the history bounds its period by.
std::optional<CivilDate> strictDate(const QString& text) {
    const auto day = parseIsoDay(text.toStdString());
    if (!day) return std::nullopt;
    return civilOf(*day);
}

// Counts in whole days rather than changing the day field, so month ends and leap years come out
// right: one day before 2024-03-01 is 2024-02-29.
CivilDate daysBefore(CivilDate today, int days) { return civilOf(dayOf(today) - days); }

struct Usage {
    std::string message;
};

// Compares year first, then month, then day. Equal dates are not before each other, which lets a
// period of a single day pass the check in runCommandLine().
bool before(const CivilDate& a, const CivilDate& b) {
    return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day);
}

// Why the export's file can't be written, found before the download; empty when it can be tried.
std::string exportTargetFault(const QString& name) {
    const std::filesystem::path file(QFile::encodeName(name).toStdString());
    // Lowered so that "Bericht.XLSX" is accepted too. A file called just ".csv" has no extension
    // for std::filesystem, which takes the leading dot as part of the name, and is refused below.
    const std::string ext = asciiLowered(file.extension().string());
    if (ext != ".xlsx" && ext != ".csv")
        return "Die Datei \"" + file.string() +
               "\" hat keine bekannte Endung. Exportiert wird als .xlsx (Excel) oder .csv.";
    // With an error code the file system queries report failure through their result instead of
    // throwing. A target that doesn't exist yet is the normal case and simply isn't a directory.
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        return "Die Datei \"" + file.string() +
               "\" kann nicht geschrieben werden: Unter diesem Namen gibt es einen Ordner.";
    // A bare name such as "bericht.csv" has an empty parent path, which names no folder to test,
    // so the current folder stands in for it.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    // The export writes a temporary file beside the target and renames it: the folder must take new files.
    const auto kind = std::filesystem::status(folder, ec).type();
    // Reduces all outcomes to one errno value, so the switch below has a single place for the
    // causes. A new entry in a folder takes both write and search permission, hence W_OK and X_OK
    // together. errno is read only when access() has just failed.
    const int e = kind == std::filesystem::file_type::not_found ? ENOENT
                  : kind != std::filesystem::file_type::directory
                      ? ENOTDIR
                      : (::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno);
    if (e == 0) return {};
    std::string cause;
    switch (e) {
    case ENOENT: cause = "Den Ordner gibt es nicht."; break;
    case ENOTDIR: cause = "Das ist kein Ordner."; break;
    case EROFS: cause = "Der Datenträger ist schreibgeschützt."; break;
    case EACCES:
    case EPERM: cause = "Zugriff verweigert."; break;
    default: cause = "Fehler " + std::to_string(e) + ".";
    }
    return "In den Ordner \"" + folder.string() + "\" kann die Datei \"" + file.filename().string() +
           "\" nicht geschrieben werden. " + cause;
}

// The team database's set-up: --team, --team-status, --team-off.
struct TeamOptions {
    // The option objects are kept together because the same ones are needed twice: addTo()
    // registers them with the parser, and runTeamCommand() asks the parser about them afterwards.
    QCommandLineOption team{
        QStringLiteral("team"),
        QStringLiteral("Richtet die Team-Datenbank ein (PostgreSQL-Verbindungsangabe ohne Passwort, "
                       "etwa postgresql://server/datenbank oder service=NAME) und überträgt den "
                       "Verlauf dorthin."),
        QStringLiteral("verbindung")};
    QCommandLineOption status{QStringLiteral("team-status"),
                              QStringLiteral("Zeigt, wohin die Team-Datenbank zeigt, was noch wartet und wann zuletzt "
                                             "übertragen wurde.")};
    QCommandLineOption off{QStringLiteral("team-off"),
                           QStringLiteral("Schaltet die Team-Datenbank ab (ihre Daten auf dem Server bleiben).")};
    void addTo(QCommandLineParser& parser) const { parser.addOptions({team, status, off}); }
};

// Empty when none of the team's options is given.
std::optional<int> runTeamCommand(const QCommandLineParser& parser, const TeamOptions& o,
                                  const std::filesystem::path& appDir) {
    // The order of the tests decides when several team options are given: --team-off comes before
    // --team-status, and both before --team. Only the first match runs.
    if (parser.isSet(o.off)) {
        say(stdout, removeTeamConnection(appDir)
                        ? "Die Team-Datenbank ist abgeschaltet; ihre Daten auf dem Server bleiben."
                        : "Es war keine Team-Datenbank eingerichtet.");
        return kDone;
    }
    if (parser.isSet(o.status)) {
        const TeamStatus status = teamStatus(appDir);
        // Having no team database is a valid state and not a failure, so the status command still
        // ends with kDone. The server name below needs the connection text, so this test must come
        // first.
        if (!status.conninfo) {
            say(stdout, "Keine Team-Datenbank eingerichtet.");
            return kDone;
        }
        say(stdout, "Team-Datenbank: " + teamServerName(*status.conninfo));
        say(stdout, "Wartende Downloads: " + std::to_string(status.waiting.size()));
        for (const std::string& line : status.waiting) say(stdout, "  " + line);
        say(stdout, "Letzte Übertragung: " + status.lastPushedAt.value_or("noch keine"));
        return kDone;
    }
    // The empty result tells runCommandLine() to go on with the remaining options. Any other way
    // out of this function ends the program run with the returned code.
    if (!parser.isSet(o.team)) return std::nullopt;
    const std::string conninfo = parser.value(o.team).toStdString();
    try {
        // Checked before setUpTeam() is called, so a refused connection text sets nothing up. It
        // counts as a wrong call (kUsage), while a set-up that fails further down gives kFailed.
        refusePasswordIn(conninfo);
    } catch (const Error& e) {
        say(stderr, e.what());
        return kUsage;
    }
    try {
        setUpTeam(appDir, conninfo);
    } catch (const Error& e) {
        say(stderr, e.what());
        return kFailed;
    }
    say(stdout, "Team-Datenbank eingerichtet: " + teamServerName(conninfo));
    // The first transfer follows the set-up directly. Its message goes to stderr but leaves the
    // exit code at kDone, because the connection is already set up by then.
    const TeamOutcome pushed = pushToTeam(appDir, conninfo);
    say(stdout, std::to_string(pushed.pushed) + (pushed.pushed == 1 ? " Download" : " Downloads") + " übertragen.");
    if (!pushed.message.empty()) say(stderr, pushed.message);
    return kDone;
}

}  // namespace

// One line for the desktop notice's summary. Only the new commissions carry a sum of money;
// approved and cancelled ones are plain counts. The singular is used for exactly one, so zero
// reads "neue Provisionen".
QString changesNoticeText(const NetworkInfo& network, const ChangeCounts& c) {
    return QString::fromStdString(std::string(network.name) + ": " + groupedCount(c.newCount) +
                                  (c.newCount == 1 ? " neue Provision (" : " neue Provisionen (") +
                                  euroText(c.newCents) + "), " + groupedCount(c.approvedCount) + " freigegeben, " +
                                  groupedCount(c.cancelledCount) + " storniert");
}

// Only the first argument decides: "--download awin" is a command line, while "awin --download" is
// not. An empty first argument has the terminating NUL as its first character and so doesn't count
// either.
bool wantsCommandLine(int argc, char** argv) { return argc > 1 && argv[1] && argv[1][0] == '-'; }

// Puts a filter in front of the current Qt message handler: the one warning is swallowed and the
// rest is passed on. The previous handler sits in a static because Qt takes a plain function
// pointer, which rules out a capturing lambda. Install it once only, since a second call would
// store the filter as its own successor and forwarding would never end.
void dropMissingRuntimeDirWarning() {
    static QtMessageHandler next = nullptr;
    next = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
            return;
        next(type, context, message);
    });
}

// Qt picks its platform plugin when the GUI application object is constructed, so this has to run
// before that to have an effect.
void chooseOffscreenWithoutDisplay() {
    const auto unset = [](const char* name) {
        const char* v = std::getenv(name);
        // A variable that is set but empty counts as unset, as in a job environment that clears
        // DISPLAY instead of removing it.
        return !v || !*v;
    };
    // A platform chosen by the user is kept. The overwrite flag must be 1: QT_QPA_PLATFORM may be
    // present but empty here, and with 0 setenv() would leave that empty value in place.
    if (unset("DISPLAY") && unset("WAYLAND_DISPLAY") && unset("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// Checks the whole call first and only then touches the account or the network, so a typing
// mistake costs no download. The result is the process's exit code. Options that end the run early
// are tested in a fixed order: help, version, the desktop service, the team commands, --changes
// and last --download.
int runCommandLine(const QStringList& arguments, const CommandLineSurroundings& env) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lädt den Bericht eines Netzwerks mit dem gespeicherten Konto herunter, wie \"Download\" im Fenster."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Zeigt diese Hilfe."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Zeigt die Version."));
    const QCommandLineOption download(QStringLiteral("download"),
                                      QStringLiteral("Lädt den Bericht des Netzwerks (superclix, adcell oder awin)."),
                                      QStringLiteral("netzwerk"));
    const QCommandLineOption from(QStringLiteral("from"),
                                  QStringLiteral("Erster Tag des Zeitraums (Standard: vor 90 Tagen)."),
                                  QStringLiteral("JJJJ-MM-TT"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("Letzter Tag des Zeitraums (Standard: heute)."),
                                QStringLiteral("JJJJ-MM-TT"));
    const QCommandLineOption days(QStringLiteral("days"), QStringLiteral("Die letzten N Tage bis heute."),
                                  QStringLiteral("N"));
    const QCommandLineOption exportTo(QStringLiteral("export"),
                                      QStringLiteral("Exportiert danach den Bericht (.xlsx oder .csv)."),
                                      QStringLiteral("datei"));
    const QCommandLineOption notify(QStringLiteral("notify"),
                                    QStringLiteral("Meldet Änderungen oder einen Fehler auf dem Desktop."));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Gibt nach Erfolg nichts aus."));
    const QCommandLineOption changes(QStringLiteral("changes"),
                                     QStringLiteral("Öffnet das Fenster mit den Änderungen des Netzwerks."),
                                     QStringLiteral("netzwerk"));
    // How the D-Bus service file starts the window's program for the desktop.
    QCommandLineOption service(QStringLiteral("dbus-service"),
                               QStringLiteral("Startet das Fenster für den Aufruf durch den Desktop."));
    // Must be set before the loop below, because the parser stores its own copies of the options.
    service.setFlags(QCommandLineOption::HiddenFromHelp);
    for (const auto& o : {help, version, download, from, to, days, exportTo, notify, quiet, changes, service})
        parser.addOption(o);
    const TeamOptions teamOptions;
    teamOptions.addTo(parser);

    // Returns the exit code, so that each check can print its message together with the call
    // syntax and leave in one statement.
    const auto usage = [&](const std::string& message) {
        say(stderr, message);
        say(stderr,
            "Aufruf: zelminor --download superclix|adcell|awin [--from JJJJ-MM-TT] [--to JJJJ-MM-TT | --days N] "
            "[--export DATEI] [--notify] [--quiet]");
        say(stderr, "       zelminor --changes superclix|adcell|awin");
        return kUsage;
    };
    // parse() reports errors to the caller, whereas process() would print them and exit with a
    // code of its own. It takes the first element for the program's name, so one is put in front
    // of the arguments.
    if (!parser.parse(QStringList{QStringLiteral("zelminor")} + arguments))
        return usage("Ungültiger Aufruf: " + parser.errorText().toStdString());
    // Since parse() only records options, help and version have to be answered by hand. They come
    // before the stricter checks, so "--help" works even beside a stray argument.
    if (parser.isSet(help)) {
        std::fputs(parser.helpText().toStdString().c_str(), stdout);
        return kDone;
    }
    if (parser.isSet(version)) {
        say(stdout, "Ostrivane Zelminor v.0.1b");
        return kDone;
    }
    if (!parser.positionalArguments().isEmpty())
        return usage("Unbekannte Angabe: " + parser.positionalArguments().front().toStdString());
    // Taking the last of two would run what the user did not mean.
    for (const auto& o : {download, from, to, days, exportTo, changes, teamOptions.team})
        if (parser.values(o).size() > 1)
            return usage("--" + o.names().front().toStdString() + " ist mehr als einmal angegeben.");
    // The window is opened through a callback that may be empty; then there is nothing to open and
    // the call ends with kDone. No network is passed, as this request isn't about a particular
    // one.
    if (parser.isSet(service)) return env.openWindow ? env.openWindow(WindowRequest::ServeDesktop, nullptr) : kDone;
    if (const std::optional<int> code = runTeamCommand(parser, teamOptions, env.appDir)) return *code;
    // Keys are looked up in lower case, so "AWIN" finds awin. An unknown name gives null, which
    // both callers turn into a usage message.
    const auto networkNamed = [](const QString& name) { return networkByKey(name.toLower().toStdString()); };
    if (parser.isSet(changes)) {
        const NetworkInfo* network = networkNamed(parser.value(changes));
        if (!network) return usage("Unbekanntes Netzwerk: " + parser.value(changes).toStdString());
        return env.openWindow ? env.openWindow(WindowRequest::ShowChanges, network) : kDone;
    }
    if (!parser.isSet(download)) return usage("Bitte mit --download das Netzwerk angeben.");
    const NetworkInfo* network = networkNamed(parser.value(download));
    if (!network)
        return usage("Unbekanntes Netzwerk: " + parser.value(download).toStdString() +
                     " (superclix, adcell oder awin)");
    if (parser.isSet(to) && parser.isSet(days)) return usage("--to und --days schließen einander aus.");

    // Read once and used for both ends, so a run started around midnight can't mix two days.
    const CivilDate today = localToday(std::chrono::system_clock::now());
    // Both ends belong to the period. The same holds for --days: 7 on 10 March means 3 to 10
    // March, and 0 means today alone.
    CivilDate start = daysBefore(today, 90), end = today;
    if (parser.isSet(days)) {
        bool ok = false;
        const int n = parser.value(days).toInt(&ok);
        // toInt() clears ok for text that isn't a number and for one too big for an int. The upper
        // bound keeps the subtraction from today within a sensible calendar range.
        if (!ok || n < 0 || n > 100000)
            return usage("--days braucht eine Zahl von Tagen: " + parser.value(days).toStdString());
        start = daysBefore(today, n);
    }
    // Applied after --days, so --from wins when both are given: "--days 7 --from 2024-01-01"
    // starts on 1 January and ends today.
    if (parser.isSet(from)) {
        const auto d = strictDate(parser.value(from));
        if (!d) return usage("--from braucht ein Datum JJJJ-MM-TT: " + parser.value(from).toStdString());
        start = *d;
    }
    if (parser.isSet(to)) {
        const auto d = strictDate(parser.value(to));
        if (!d) return usage("--to braucht ein Datum JJJJ-MM-TT: " + parser.value(to).toStdString());
        end = *d;
    }
    // Tested after all options have been applied, because the defaults take part too: a --to more
    // than 90 days back without a --from ends before the default start.
    if (before(end, start))
        return usage("Der Zeitraum endet vor seinem Beginn: " + DateToFieldText(start) + " bis " +
                     DateToFieldText(end) + ".");
    if (parser.isSet(exportTo))
        if (const std::string fault = exportTargetFault(parser.value(exportTo)); !fault.empty()) return usage(fault);
    const bool beQuiet = parser.isSet(quiet), withNotice = parser.isSet(notify);
    // The key is passed with its length, so the conversion doesn't depend on a terminating NUL.
    const QString key = QString::fromUtf8(network->key.data(), static_cast<qsizetype>(network->key.size()));

    // A failed run is told where the user looks: on stderr, and on the desktop when asked.
    const auto failed = [&](int code, const std::string& message) {
        // Usage mistakes found further up don't come through here: they are told on stderr only,
        // even with --notify.
        say(stderr, message);
        if (withNotice)
            showNotice({.id = QStringLiteral("fehler-") + key,
                        .summary = QString::fromStdString(std::string(network->name) + ": Download fehlgeschlagen"),
                        .body = QString::fromStdString(message),
                        .icon = QStringLiteral(ZELMINOR_APP_ID),
                        .opensProgram = env.desktopActivatable});
        return code;
    };

    // Serves twice, for reading the stored account here and again within the run, so it has to
    // live until runReport() has returned.
    PasswordProtection protection(env.keyFolder);
    std::optional<Account> account;
    try {
        account = LoadAccount(env.appDir, network->network, protection);
    } catch (const Error& e) { return failed(kFailed, e.what()); }
    // No stored account is an empty result, not an exception. It gets kUsage because the user must
    // act first, unlike an unreadable file or key, which gives kFailed above.
    if (!account)
        return failed(kUsage, "Für " + std::string(network->name) +
                                  " ist noch kein Konto gespeichert. Bitte einmal im Fenster mit Benutzername und "
                                  "Passwort herunterladen; danach nimmt die Befehlszeile dieses Konto.");

    const ReportInputs inputs{account->user, account->password, DateToFieldText(start), DateToFieldText(end)};
    ResultTable table;
    // Filled during the run through ctx and read again after it, so it is declared out here.
    LineList summary;
    const GridMeasurer measurer(programFont());
    HttpClient client(env.settings.http);
    StderrProgress progress(beQuiet);
    ReportContext ctx{.appDir = env.appDir,
                      .settings = env.settings,
                      .regional = RegionalSettings::fromProcessLocale(),
                      .table = table,
                      .summary = summary,
                      .measurer = measurer,
                      .idHttp1 = client,
                      .progress = [&progress](const Progress& p) { return progress(p); }};
    // The run's steps: the cut is told after the history's step, the notice
    // handed to the desktop (which starts or raises the program on a click)
    // after the export; this run ends with its work.
    RunSteps steps;
    // Goes to stderr even with --quiet, which holds back progress and the output after success but
    // no notices.
    steps.stored = [](const RunResult& r) {
        if (!r.cutNotice.empty()) say(stderr, r.cutNotice);
    };
    // Converted just as in exportTargetFault(), so the path checked before the download is the one
    // that gets written.
    if (parser.isSet(exportTo)) steps.exportTo = QFile::encodeName(parser.value(exportTo)).toStdString();
    // Needs a result whose counts are present, as it reads them straight away. The lambda refers
    // to local variables, which is fine because the run ends before this function does.
    steps.notice = [&](const RunResult& result) {
        const ChangeCounts& counts = *result.counts();
        if (withNotice && counts.any())
            showNotice({.id = QStringLiteral("aenderungen-") + key,
                        .summary = changesNoticeText(*network, counts),
                        .body = {},
                        .icon = QStringLiteral(ZELMINOR_APP_ID),
                        .opensProgram = env.desktopActivatable,
                        .action = QString::fromLatin1(kChangesAction),
                        .actionTarget = key,
                        .actionLabel = QStringLiteral("Änderungen anzeigen")});
    };
    RunResult result;
    try {
        // A busy lock has its own exit code, so a scheduled job can tell "another run is at work,
        // try later" from a real failure.
        result = runReport(ctx, network->network, inputs, protection, steps);
    } catch (const RunLockBusy& e) { return failed(kBusy, e.what()); } catch (const Error& e) {
        return failed(kFailed, e.what());
    }
    // The push came before the export: what waits is told also when the export failed.
    if (!result.team.message.empty()) say(stderr, result.team.message);
    // Leaves before the summary is printed: after a failed export stdout stays empty, and the exit
    // code is kFailed.
    if (!result.exportError.empty()) return failed(kFailed, result.exportError);
    // The report is stored: its summary is told even when the history failed.
    if (!beQuiet)
        for (const std::string& line : summary.lines) say(stdout, line);
    if (!result.history.notice.empty()) say(stderr, result.history.notice);
    // Also guards the next line, which reads the counts and so must be reached only after a merge.
    // The separate code tells a script that the report arrived but the history didn't take it.
    if (!result.history.merged) return failed(kNoHistory, result.history.error);
    if (!beQuiet) say(stdout, changeSummaryLine(*result.counts()));
    return kDone;
}

}  // namespace zelminor

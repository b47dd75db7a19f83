// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "account/AccountFile.h"
#include "app/DesktopNotice.h"
#include "history/HistoryStore.h"
#include "history/TransactionFields.h"
#include "report/FieldDate.h"
#include "report/RunLock.h"
#include "run/ReportExport.h"
#include "run/ReportRun.h"
#include "team/TeamDatabase.h"
#include "ui/GridMeasurer.h"
#include "ui/ProgramStart.h"

namespace zelminor {

namespace {

void say(FILE* to, const std::string& line) {
    std::fputs(line.c_str(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

// Shows progress on stderr now and then, unless asked to be quiet.
class StderrProgress {
public:
    explicit StderrProgress(bool quiet) : quiet_(quiet) {}
    bool operator()(const Progress& p) {
        if (quiet_) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_ && p.phase == last_) return true;
        next_ = now + std::chrono::seconds(1);
        last_ = p.phase;
        static constexpr const char* kPhase[] = {
            "Verbindung", "Warten auf Antwort",    "Bericht wird geladen",     "Bericht wird eingelesen",
            "Summen",     "HTML wird geschrieben", "Verlauf wird gespeichert", "Export wird geschrieben"};
        std::string line = kPhase[static_cast<int>(p.phase)];
        if (p.total > 0) line += ": " + std::to_string(p.done) + " von " + std::to_string(p.total);
        say(stderr, line + " …");
        return true;
    }

private:
    bool quiet_;
    Phase last_ = Phase::Connecting;
    std::chrono::steady_clock::time_point next_{};
};

std::optional<CivilDate> strictDate(const QString& text) {
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid() || text.size() != 10) return std::nullopt;
    return CivilDate{d.year(), d.month(), d.day()};
}

CivilDate daysBefore(CivilDate today, int days) {
    const QDate d = QDate(today.year, today.month, today.day).addDays(-days);
    return {d.year(), d.month(), d.day()};
}

struct Usage {
    std::string message;
};

// "Superclix: 3 neue Provisionen (12,50 €), 2 freigegeben, 1 storniert"
QString noticeText(const NetworkInfo& network, const ChangeCounts& c) {
    return QString::fromStdString(std::string(network.name) + ": " + std::to_string(c.newCount) +
                                  (c.newCount == 1 ? " neue Provision (" : " neue Provisionen (") +
                                  euroText(c.newCents) + "), " + std::to_string(c.approvedCount) + " freigegeben, " +
                                  std::to_string(c.cancelledCount) + " storniert");
}

// The team database's set-up: --team, --team-status, --team-off.
struct TeamOptions {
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
    if (parser.isSet(o.off)) {
        say(stdout, removeTeamConnection(appDir)
                        ? "Die Team-Datenbank ist abgeschaltet; ihre Daten auf dem Server bleiben."
                        : "Es war keine Team-Datenbank eingerichtet.");
        return kDone;
    }
    if (parser.isSet(o.status)) {
        const TeamStatus status = teamStatus(appDir);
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
    if (!parser.isSet(o.team)) return std::nullopt;
    const std::string conninfo = parser.value(o.team).toStdString();
    try {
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
    const TeamOutcome pushed = pushToTeam(appDir, conninfo);
    say(stdout, std::to_string(pushed.pushed) + (pushed.pushed == 1 ? " Download" : " Downloads") + " übertragen.");
    if (!pushed.message.empty()) say(stderr, pushed.message);
    return kDone;
}

}  // namespace

bool wantsCommandLine(int argc, char** argv) { return argc > 1 && argv[1] && argv[1][0] == '-'; }

void chooseOffscreenWithoutDisplay() {
    const auto unset = [](const char* name) {
        const char* v = std::getenv(name);
        return !v || !*v;
    };
    if (unset("DISPLAY") && unset("WAYLAND_DISPLAY") && unset("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

int runCommandLine(const QStringList& arguments, const CommandLineSurroundings& env) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lädt den Bericht eines Netzwerks mit dem gespeicherten Konto herunter, wie \"Download\" im Fenster."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Zeigt diese Hilfe."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Zeigt die Version."));
    const QCommandLineOption download(QStringLiteral("download"),
                                      QStringLiteral("Lädt den Bericht des Netzwerks (superclix oder adcell)."),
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
    for (const auto& o : {help, version, download, from, to, days, exportTo, notify, quiet, changes})
        parser.addOption(o);
    const TeamOptions teamOptions;
    teamOptions.addTo(parser);

    const auto usage = [&](const std::string& message) {
        say(stderr, message);
        say(stderr, "Aufruf: zelminor --download superclix|adcell [--from JJJJ-MM-TT] [--to JJJJ-MM-TT | --days N] "
                    "[--export DATEI] [--notify] [--quiet]");
        return kUsage;
    };
    if (!parser.parse(QStringList{QStringLiteral("zelminor")} + arguments))
        return usage("Ungültiger Aufruf: " + parser.errorText().toStdString());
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
    if (const std::optional<int> code = runTeamCommand(parser, teamOptions, env.appDir)) return *code;
    const auto networkNamed = [](const QString& name) { return networkByKey(name.toLower().toStdString()); };
    if (parser.isSet(changes)) {
        const NetworkInfo* network = networkNamed(parser.value(changes));
        if (!network) return usage("Unbekanntes Netzwerk: " + parser.value(changes).toStdString());
        if (env.openChanges) env.openChanges(std::string(network->key));
        return kDone;
    }
    if (!parser.isSet(download)) return usage("Bitte mit --download das Netzwerk angeben.");
    const NetworkInfo* network = networkNamed(parser.value(download));
    if (!network)
        return usage("Unbekanntes Netzwerk: " + parser.value(download).toStdString() + " (superclix oder adcell)");
    if (parser.isSet(to) && parser.isSet(days)) return usage("--to und --days schließen einander aus.");

    const CivilDate today = localToday(std::chrono::system_clock::now());
    CivilDate start = daysBefore(today, 90), end = today;
    if (parser.isSet(days)) {
        bool ok = false;
        const int n = parser.value(days).toInt(&ok);
        if (!ok || n < 0 || n > 100000)
            return usage("--days braucht eine Zahl von Tagen: " + parser.value(days).toStdString());
        start = daysBefore(today, n);
    }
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
    const bool beQuiet = parser.isSet(quiet), withNotice = parser.isSet(notify);

    // A failed run is told where the user looks: on stderr, and on the desktop when asked.
    const auto failed = [&](int code, const std::string& message) {
        say(stderr, message);
        if (withNotice)
            showNotice({QString::fromStdString(std::string(network->name) + ": Download fehlgeschlagen"),
                        QString::fromStdString(message), QStringLiteral(ZELMINOR_APP_ID)});
        return code;
    };

    PasswordProtection protection(env.keyFolder);
    std::optional<Account> account;
    try {
        account = LoadAccount(env.appDir, network->network, protection);
    } catch (const Error& e) { return failed(kFailed, e.what()); }
    if (!account)
        return failed(kUsage, "Für " + std::string(network->name) +
                                  " ist noch kein Konto gespeichert. Bitte einmal im Fenster mit Benutzername und "
                                  "Passwort herunterladen; danach nimmt die Befehlszeile dieses Konto.");

    const ReportInputs inputs{account->user, account->password, DateToFieldText(start), DateToFieldText(end)};
    ResultTable table;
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
    RunResult result;
    try {
        result = runReport(ctx, network->network, inputs, protection);
    } catch (const RunLockBusy& e) { return failed(kBusy, e.what()); } catch (const Error& e) {
        return failed(kFailed, e.what());
    }
    if (!result.cutNotice.empty()) say(stderr, result.cutNotice);

    if (parser.isSet(exportTo)) {
        try {
            exportReport(
                QFile::encodeName(parser.value(exportTo)).toStdString(),
                {.table = table,
                 .network = *network,
                 .regional = ctx.regional,
                 .historyFile = env.appDir / kHistoryFile,
                 .download = result.history.merged ? std::optional(result.history.merged->downloadId) : std::nullopt,
                 .periodStart = inputs.start,
                 .periodEnd = network->periodEndsOnDownloadDay ? DateToFieldText(today) : inputs.end});
        } catch (const Error& e) { return failed(kFailed, e.what()); }
    }
    if (!result.history.notice.empty()) say(stderr, result.history.notice);
    if (!result.history.merged) return failed(kNoHistory, result.history.error);
    if (!result.team.message.empty()) say(stderr, result.team.message);

    const ChangeCounts& counts = result.history.merged->counts;
    if (!beQuiet) {
        for (const std::string& line : summary.lines) say(stdout, line);
        say(stdout, changeSummaryLine(counts, false));
    }
    if (withNotice && counts.any()) {
        // A click opens the window on "Änderungen", in a program of its own:
        // this one ends with its run.
        const QString key = QString::fromUtf8(network->key.data(), static_cast<qsizetype>(network->key.size()));
        showNotice(
            {noticeText(*network, counts), {}, QStringLiteral(ZELMINOR_APP_ID), [key] {
                 QProcess::startDetached(QCoreApplication::applicationFilePath(), {QStringLiteral("--changes"), key});
             }});
    }
    return kDone;
}

}  // namespace zelminor

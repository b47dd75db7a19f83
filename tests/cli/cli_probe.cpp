// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line as `zelminor ARGS` runs it, but with the data
// folder, key folder and service address given by the test
// (ZELMINOR_PROBE_APP_DIR, ZELMINOR_PROBE_KEYS, ZELMINOR_PROBE_BASE_URL),
// since the real program's addresses are fixed at build time.
// ZELMINOR_PROBE_SAVE_ACCOUNT=user:password stores that account first, as a
// download in the window would have. The window (--changes, --dbus-service)
// appends "PID|page|network" to ZELMINOR_PROBE_WINDOW_LOG after each request
// it took. ZELMINOR_PROBE_PORTABLE=1 runs as a portable copy.
#include <QApplication>
#include <QFile>
#include <QRadioButton>
#include <QTabWidget>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "account/AccountFile.h"
#include "app/CommandLine.h"
#include "ui/ProgramStart.h"

int main(int argc, char* argv[]) {
    zelminor::chooseOffscreenWithoutDisplay();
    zelminor::dropMissingRuntimeDirWarning();
    QApplication app(argc, argv);
    zelminor::installGermanTranslations(app);
    QApplication::setFont(zelminor::programFont());
    const auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    zelminor::CommandLineSurroundings s{.appDir = std::filesystem::path(env("ZELMINOR_PROBE_APP_DIR")) / "",
                                        .keyFolder = env("ZELMINOR_PROBE_KEYS")};
    s.settings.superclixBaseUrl = s.settings.adcellBaseUrl = s.settings.awinBaseUrl = env("ZELMINOR_PROBE_BASE_URL");
    if (const std::string account = env("ZELMINOR_PROBE_SAVE_ACCOUNT"); !account.empty()) {
        zelminor::PasswordProtection protection(s.keyFolder);
        const auto colon = account.find(':');
        for (const zelminor::Network n :
             {zelminor::Network::Superclix, zelminor::Network::Adcell, zelminor::Network::Awin})
            zelminor::SaveAccount(s.appDir, n, {account.substr(0, colon), account.substr(colon + 1)}, protection);
        return 0;
    }
    const zelminor::WindowProgram window{
        .form = {.appDir = s.appDir, .settings = s.settings, .keyFolder = s.keyFolder},
        .shown = [log = QString::fromStdString(env("ZELMINOR_PROBE_WINDOW_LOG"))](zelminor::TForm1& form) {
            QFile f(log);
            if (log.isEmpty() || !f.open(QIODevice::Append)) return;
            const QString network = form.adcell_stat->isChecked()       ? QStringLiteral("adcell")
                                    : form.superclixstat->isChecked() ? QStringLiteral("superclix")
                                                                      : QString();
            f.write(QStringLiteral("%1|%2|%3\n")
                        .arg(::getpid())
                        .arg(form.PageControl1->tabText(form.PageControl1->currentIndex()), network)
                        .toUtf8());
        }};
    s.desktopActivatable = env("ZELMINOR_PROBE_PORTABLE") != "1";
    s.openWindow = [&window](zelminor::WindowRequest request, const zelminor::NetworkInfo* network) {
        return zelminor::runWindowProgram(window, request, network);
    };
    return zelminor::runCommandLine(QCoreApplication::arguments().mid(1), s);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line as `zelminor ARGS` runs it, but with the data
// folder, key folder and service address given by the test
// (ZELMINOR_PROBE_APP_DIR, ZELMINOR_PROBE_KEYS, ZELMINOR_PROBE_BASE_URL),
// since the real program's addresses are fixed at build time.
// ZELMINOR_PROBE_SAVE_ACCOUNT=user:password stores that account first, as a
// download in the window would have.
#include <QApplication>

#include <cstdlib>
#include <string>

#include "account/AccountFile.h"
#include "app/CommandLine.h"
#include "ui/ProgramStart.h"

int main(int argc, char* argv[]) {
    zelminor::chooseOffscreenWithoutDisplay();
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
    return zelminor::runCommandLine(QCoreApplication::arguments().mid(1), s);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The program: the application object, its desktop identity, Qt's German
// texts, the window's font, the window (app/WindowProgram.h), the message
// loop until "Beenden" or the window is closed. With arguments, the command
// line (app/CommandLine.h).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>

#include "account/PasswordProtection.h"
#include "app/CommandLine.h"
#include "app/WindowProgram.h"
#include "ui/DataFolder.h"
#include "ui/ProgramStart.h"

namespace {

void identify() {
    // The desktop file's name: lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(ZELMINOR_APP_ID));
    QIcon icon;
    for (const char* size : {"48", "256"})
        icon.addFile(QStringLiteral(":/icons/%1/" ZELMINOR_APP_ID ".png").arg(QLatin1String(size)));
    QApplication::setWindowIcon(icon);
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool commandLine = zelminor::wantsCommandLine(argc, argv);
    if (commandLine) {
        zelminor::chooseOffscreenWithoutDisplay();
        zelminor::dropMissingRuntimeDirWarning();
    }
    QApplication app(argc, argv);
    identify();
    zelminor::installGermanTranslations(app);
    QApplication::setFont(zelminor::programFont());
    const QString dir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    const std::filesystem::path programFolder = std::filesystem::path(QFile::encodeName(dir).toStdString()) / "";
    const zelminor::WindowProgram window{
        .onTheBus = !std::filesystem::exists(programFolder / zelminor::kPortableMarker)};
    if (!commandLine) return zelminor::runWindowProgram(window, zelminor::WindowRequest::Show);
    const auto openWindow = [&window](zelminor::WindowRequest request, const zelminor::NetworkInfo* network) {
        return zelminor::runWindowProgram(window, request, network);
    };
    const zelminor::CommandLineSurroundings env{.appDir = zelminor::dataFolderFor(programFolder),
                                                .keyFolder = zelminor::PasswordProtection::defaultKeyFolder(),
                                                .openWindow = openWindow,
                                                .desktopActivatable = window.onTheBus};
    return zelminor::runCommandLine(QCoreApplication::arguments().mid(1), env);
}

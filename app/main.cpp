// SPDX-License-Identifier: GPL-3.0-or-later
// The program: the application object, its desktop identity, Qt's German
// texts, the window's font, the window, the message loop until "Beenden" or
// the window is closed. With arguments, the command line (app/CommandLine.h).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>

#include "account/PasswordProtection.h"
#include "app/CommandLine.h"
#include "ui/DataFolder.h"
#include "ui/ProgramStart.h"
#include "ui/Unit1.h"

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
    if (zelminor::wantsCommandLine(argc, argv)) {
        zelminor::chooseOffscreenWithoutDisplay();
        QApplication app(argc, argv);
        identify();
        zelminor::installGermanTranslations(app);
        QApplication::setFont(zelminor::programFont());
        const QString dir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
        zelminor::CommandLineSurroundings env{
            .appDir = zelminor::dataFolderFor(std::filesystem::path(QFile::encodeName(dir).toStdString()) / ""),
            .keyFolder = zelminor::PasswordProtection::defaultKeyFolder()};
        std::unique_ptr<zelminor::TForm1> window;
        env.openChanges = [&window](const std::string& key) {
            window = std::make_unique<zelminor::TForm1>();
            window->showChangesOf(*zelminor::networkByKey(key));
            window->show();
            QApplication::exec();
        };
        return zelminor::runCommandLine(QCoreApplication::arguments().mid(1), env);
    }
    QApplication app(argc, argv);
    identify();
    zelminor::installGermanTranslations(app);
    QApplication::setFont(zelminor::programFont());
    zelminor::TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}

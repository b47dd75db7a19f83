// The program: the application object, its desktop identity, Qt's German
// texts, the window's font, the window, the message loop until "Beenden" or
// the window is closed.
#include <QApplication>
#include <QIcon>

#include "ui/ProgramStart.h"
#include "ui/Unit1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The desktop file's name: lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(ZELMINOR_APP_ID));
    QIcon icon;
    for (const char* size : {"48", "256"})
        icon.addFile(QStringLiteral(":/icons/%1/" ZELMINOR_APP_ID ".png").arg(QLatin1String(size)));
    QApplication::setWindowIcon(icon);
    zelminor::installGermanTranslations(app);
    QApplication::setFont(zelminor::programFont());
    zelminor::TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}

// The program: the application object, Qt's German texts, the window's font,
// the window, the message loop until "Beenden" or the window is closed.
#include <QApplication>

#include "ui/ProgramStart.h"
#include "ui/Unit1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    zelminor::installGermanTranslations(app);
    QApplication::setFont(zelminor::programFont());
    zelminor::TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}

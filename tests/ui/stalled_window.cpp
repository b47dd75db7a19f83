// SPDX-License-Identifier: GPL-3.0-or-later
// The program's window as the program starts it, but pointed at a scripted
// server on 127.0.0.1 that takes the report request and never answers (the
// program itself reads its service addresses only at build time). For the
// test under Xvfb that the window lives on while a run waits.
// Usage: ui_stalled_window FOLDER   (the program's folder and key folder)
// Prints "window X Y W H" and "download X Y" (screen pixels) once shown.
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstdio>
#include <filesystem>

#include "tests/support/LocalHttpServer.h"
#include "ui/ProgramStart.h"
#include "ui/Unit1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    zelminor::installGermanTranslations(app);
    QApplication::setFont(zelminor::programFont());

    zelminor::test::LocalHttpServer server;
    // No bytes, connection kept: the client waits for an answer that never comes.
    server.setHandler([](const std::string&) { return zelminor::test::ScriptedAnswer{"", false}; });

    zelminor::FormOptions options;
    options.appDir = std::filesystem::path(argv[1]) / "";
    options.keyFolder = argv[1];
    options.settings.superclixBaseUrl = server.baseUrl();
    options.settings.adcellBaseUrl = server.baseUrl();
    options.settings.awinBaseUrl = server.baseUrl();
    zelminor::TForm1 form(std::move(options));
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    form.superclixstat->setChecked(true);

    const QRect frame = form.frameGeometry();
    const QPoint download = form.Button49->mapToGlobal(form.Button49->rect().center());
    std::printf("window %d %d %d %d\ndownload %d %d\n", frame.x(), frame.y(), frame.width(), frame.height(),
                download.x(), download.y());
    std::fflush(stdout);
    return QApplication::exec();
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots of the history's tabs with real figures: the window pointed at
// a running demo service (tools/demo_service.py), two downloads of the last
// 30 days and one of the year, then each tab at each size as a PNG.
// Usage: ui_screens URL FOLDER OUTDIR NAME:WxH...
#include <QApplication>
#include <QDate>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <filesystem>

#include "ui/AnalysisTab.h"
#include "ui/ProgramStart.h"
#include "ui/Unit1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 5) return 2;
    zelminor::installGermanTranslations(app);
    QApplication::setFont(zelminor::programFont());

    zelminor::FormOptions options;
    options.appDir = std::filesystem::path(argv[2]) / "";
    options.keyFolder = argv[2];
    options.settings.superclixBaseUrl = argv[1];
    options.settings.adcellBaseUrl = argv[1];
    options.presenter = [](QWidget*, const QString&, const QString& text, const QString&) {
        std::fprintf(stderr, "error box: %s\n", qPrintable(text));
    };
    zelminor::TForm1 form(std::move(options));
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    form.superclixstat->setChecked(true);
    form.Edit54->setText(QStringLiteral("Gartenfreunde-Partnerprogramm"));
    const QDate today = QDate::currentDate();
    form.Edit56->setText(today.addDays(-29).toString(Qt::ISODate));
    form.Edit57->setText(today.toString(Qt::ISODate));
    for (int run = 0; run < 2; ++run) form.Button49->click();
    const QString out = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const QStringList shot = QString::fromLocal8Bit(argv[i]).split(u':');  // NAME:WxH
        const QStringList size = shot.value(1).split(u'x');
        if (size.size() == 2) form.resize(size[0].toInt(), size[1].toInt());
        else form.showMaximized();
        for (int tab : {2, 3}) {
            form.PageControl1->setCurrentIndex(tab);
            QTest::qWait(300);
            const QString file = out + QStringLiteral("/%1-%2.png").arg(tab == 2 ? "aenderungen" : "auswertung", shot[0]);
            form.grab().save(file);
            std::printf("%s %dx%d\n", qPrintable(file), form.width(), form.height());
            // What the page holds beyond the window's height, scrolled to.
            auto* scrolled = qobject_cast<QScrollArea*>(form.PageControl1->currentWidget());
            if (scrolled && scrolled->verticalScrollBar()->maximum() > 0) {
                const QString whole = QString(file).replace(QStringLiteral(".png"), QStringLiteral("-ganz.png"));
                scrolled->widget()->grab().save(whole);
                std::printf("%s (the whole page)\n", qPrintable(whole));
            }
        }
        if (i == 4) {  // the chart's figures as a table
            form.TabSheet4->showTable->setChecked(true);
            QTest::qWait(300);
            const QString file = out + QStringLiteral("/auswertung-tabelle-%1.png").arg(shot[0]);
            form.grab().save(file);
            std::printf("%s\n", qPrintable(file));
            form.TabSheet4->showTable->setChecked(false);
        }
    }
    return 0;
}

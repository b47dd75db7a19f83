// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ProgramStart.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace zelminor {

namespace {

// Chooses the program's font and loads Qt's German texts. programFont() relies on
// registerTahoma(), which looks for the family once and keeps the outcome for the process;
// programFontIsTahoma() checks what that font resolves to. The QApplication must exist first,
// since Qt's font database depends on it.
constexpr int kFontPixels = 11;

bool registerTahoma() {
    static const bool tahoma = [] {
        if (QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) return true;
        const QString file = QStringLiteral(ZELMINOR_TAHOMA_FILE);
        if (!QFileInfo::exists(file)) return false;
        // addApplicationFont() returns -1 when the file can't be loaded as a font.
        return QFontDatabase::addApplicationFont(file) >= 0;
    }();
    return tahoma;
}

}  // namespace

QFont programFont() {
    QFont font;
    if (registerTahoma()) {
        QFont tahoma(QStringLiteral("Tahoma"));
        // Without this Qt happily substitutes another family under the same name.
        if (QFontInfo(tahoma).family() == QStringLiteral("Tahoma")) font = tahoma;
    }
    font.setPixelSize(kFontPixels);
    return font;
}

bool programFontIsTahoma() { return QFontInfo(programFont()).family() == QStringLiteral("Tahoma"); }

void installGermanTranslations(QApplication& app) {
    // Once loaded, the translator must live as long as the application uses it, so the application
    // is its parent.
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else delete translator;
}

}  // namespace zelminor

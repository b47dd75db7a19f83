// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the program sets up before its window: the window's font and Qt's
// German texts for the standard parts (OK button, edit context menus).
#include <QFont>

class QApplication;

namespace zelminor {

// Tahoma, 11 pixels high (8 point at 96 dpi), from the Wine font files when
// the system has no Tahoma of its own; the default family in that size when
// neither is there. Registers the font file once per process.
QFont programFont();

// True when the Tahoma that programFont() asks for is the one that resolves.
bool programFontIsTahoma();

// Installs qtbase_de from Qt's translations folder, when it is there.
void installGermanTranslations(QApplication& app);

}  // namespace zelminor

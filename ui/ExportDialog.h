// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The German file dialog of "Exportieren …": XLSX by default, CSV to choose.
#include <QString>

class QWidget;

namespace zelminor {

// The chosen file, its extension following the chosen type; empty when cancelled.
QString chooseSpreadsheetFile(QWidget* parent, const QString& suggestedName);

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ExportDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace zelminor {

// Asks in a modal dialog where to save a spreadsheet and returns the chosen path, or an empty
// string when the user cancels; writing the file is left to the caller.
QString chooseSpreadsheetFile(QWidget* parent, const QString& suggestedName) {
    const QString xlsx = QStringLiteral("Excel-Arbeitsmappe (*.xlsx)");
    const QString csv = QStringLiteral("CSV, durch Semikolon getrennt (*.csv)");
    QFileDialog dialog(parent, QStringLiteral("Exportieren"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({xlsx, csv});
    // Added to a name entered without an extension: "bericht" becomes "bericht.xlsx", matching the
    // filter listed first.
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents folder may be unset or not exist; the dialog then opens in the home folder.
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    dialog.setDirectory(folder);
    dialog.selectFile(suggestedName);
    // The type follows the filter chosen: its extension replaces the suggested one.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, xlsx](const QString& filter) {
        dialog.setDefaultSuffix(filter == xlsx ? QStringLiteral("xlsx") : QStringLiteral("csv"));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

}  // namespace zelminor

// SPDX-License-Identifier: GPL-3.0-or-later
// "Programm" › "Exportieren …" after a run: the chosen file gets the report.
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include "tests/ui/FormFixture.h"

namespace zelminor::test {
namespace {

// Triggers the export action before any run, after a good run and after a failed one, and checks
// the boxes and files that result. The fixture replaces the file dialog with a lambda that records
// the suggested name and answers with the chosen one below the application folder. A test
// therefore sets chosen before it triggers the action and reads suggestions afterwards.
class ExportMenuTest : public FormTest {
protected:
    void adjust(FormOptions& options) override {
        // The lambda captures this and reads chosen at each call, so a test can change the name
        // between two exports.
        options.chooseExportFile = [this](QWidget*, const QString& suggested) {
            suggestions << suggested;
            return QString::fromStdString((appDir / chosen.toStdString()).string());
        };
    }
    QStringList suggestions;
    QString chosen = "bericht.csv";
};

TEST_F(ExportMenuTest, ExportsTheShownReportUnderTheChosenName) {
    EXPECT_EQ(form->Programm1->actions().indexOf(form->Exportieren1), 0) << "above Beenden";
    EXPECT_EQ(form->Exportieren1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    form->Exportieren1->trigger();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Noch kein Bericht geladen – laden Sie zuerst einen Bericht herunter.");

    server.enqueue(httpAnswer(200, "OK", kReport));
    type(form->Edit56, "2013-06-01");
    type(form->Edit57, "2013-06-30");
    click(form->superclixstat);
    click(form->Button49);
    form->Exportieren1->trigger();
    // The count is still one from the refused export above, so neither the download nor this
    // export opened a box.
    EXPECT_EQ(shown.size(), 1u) << shown.back().text.toStdString();
    // The suggestion is made of the network and the two date fields and ends in xlsx, whatever
    // name is then chosen.
    EXPECT_EQ(suggestions, QStringList({"superclix-2013-06-01-bis-2013-06-30.xlsx"}));
    const std::string csv = readBytes(appDir / "bericht.csv");
    // These three bytes are the UTF-8 byte order mark.
    EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(csv.find("1001;offen;2013-06-01;10:15;12,50;125,00;Gartenmöbel Müller;"), std::string::npos) << csv;

    chosen = "bericht.xlsx";
    form->Exportieren1->trigger();
    // An xlsx file is a ZIP archive, which begins with PK: the extension of the chosen name
    // selects the format.
    EXPECT_EQ(readBytes(appDir / "bericht.xlsx").substr(0, 2), "PK");
}

// A failed download empties the table: there is nothing to export, and no
// file of a header's bytes appears.
TEST_F(ExportMenuTest, AfterAFailedDownloadSaysThereIsNothingToExport) {
    type(form->Edit56, "2013-06-01");
    type(form->Edit57, "2013-06-30");
    click(form->superclixstat);
    server.enqueue(httpAnswer(200, "OK", kReport));
    click(form->Button49);
    ASSERT_TRUE(shown.empty());
    server.enqueue(httpAnswer(500, "Internal Server Error", "kaputt"));
    click(form->Button49);
    ASSERT_EQ(shown.size(), 1u) << "the failed download's box";
    for (const char* name : {"leer.csv", "leer.xlsx"}) {
        SCOPED_TRACE(name);
        chosen = name;
        form->Exportieren1->trigger();
        // Boxes add up in shown, the failed download's first, so the latest one belongs to this
        // export.
        EXPECT_EQ(shown.back().text, "Die Tabelle ist leer – der letzte Download ist gescheitert. Es gibt nichts zu exportieren.");
        EXPECT_FALSE(std::filesystem::exists(appDir / name));
    }
    EXPECT_TRUE(suggestions.isEmpty()) << "no file asked for";
}

}  // namespace
}  // namespace zelminor::test

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window in a fresh program folder, its services on a scripted server on
// 127.0.0.1, its error boxes recorded instead of shown.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/LocalHttpServer.h"
#include "tests/support/TempDir.h"
#include "ui/Unit1.h"

namespace zelminor::test {

// A short Superclix export: header, two data rows, ";" after every field.
inline const std::string kReport =
    "Nummer;Status;Datum;Uhrzeit;Provision;Umsatz;Programm;Programm-ID;SubID;Klickdatum;Bestelldatum;Bemerkung;\r\n"
    "1001;offen;2013-06-01;10:15;12,50;125,00;Gartenm\xF6" "bel M\xFC" "ller;17;;2013-05-30;2013-06-01;;\r\n"
    "1002;freigegeben;2013-06-02;11:00;3,75;37,50;Kaffee;18;;2013-06-01;2013-06-02;;\r\n";

// One error box as the window handed it to the presenter, kept for a test to compare.
struct Shown {
    QString caption, text, advice;
};

// Starts the window for each test with settings that lead to the local server and folders that
// vanish afterwards. Tests act through type() and click() and look at summary(), shown and the
// files.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        FormOptions options;
        // Appending an empty path leaves a trailing separator on the folder.
        options.appDir = appDir.path() / "";
        options.settings.superclixBaseUrl = server.baseUrl();
        options.settings.adcellBaseUrl = server.baseUrl();
        options.settings.awinBaseUrl = server.baseUrl();
        options.keyFolder = keys.path();
        options.presenter = [this](QWidget*, const QString& caption, const QString& text, const QString& advice) {
            shown.push_back({caption, text, advice});
        };
        // Runs after the defaults and before the window takes the options, so an override can
        // change each of them.
        adjust(options);
        form = std::make_unique<TForm1>(std::move(options));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // What a group of tests changes in the window's surroundings.
    virtual void adjust(FormOptions&) {}

    QStringList summary() const {
        // Splitting an empty text would give one empty line instead of none.
        const QString text = form->Memo2->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }
    void type(QLineEdit* edit, const QString& text) {
        // The keys typed next replace the selection. With an empty text no key is sent, and the
        // old content stays.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    std::vector<std::filesystem::path> filesBelowAppDir() const {
        std::vector<std::filesystem::path> files;
        // Folders are listed as well as files.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(appDir.path()))
            files.push_back(entry.path());
        return files;
    }

    TempDir appDir, keys;
    LocalHttpServer server;
    std::vector<Shown> shown;
    // Declared last and so destroyed first, while the server, the folders and the list its
    // presenter writes to still exist.
    std::unique_ptr<TForm1> form;
};

}  // namespace zelminor::test

// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <new>
#include <stdexcept>
#include <vector>

#include "text/Error.h"
#include "ui/ErrorBox.h"

namespace zelminor::test {
namespace {

// Checks how message and caption are shaped for the error box, how ErrorGuard turns what a command
// throws into one presenter call, and that the real box shows its text literally. The first three
// tests open no window: the guard gets a lambda that records caption and text. The last opens a
// modal box that blocks its caller until it is closed, so a timer started beforehand reads and
// accepts it from within the box's event loop.
TEST(ErrorBoxText, AddsAFullStopOnlyAfterCharactersAboveIt) {
    struct Case { const char* name; std::string message; QString shown; };
    // The last character's code is compared with the full stop, 0x2E: '-' is 0x2D and stays bare,
    // '/' is 0x2F and gets a stop. A closing parenthesis, a space and a line feed lie below it
    // too.
    const std::vector<Case> cases{
        {"plain", "HTTP/1.1 404 Not Found", "HTTP/1.1 404 Not Found."},
        {"closing parenthesis", "Listenindex überschreitet das Maximum (12)", "Listenindex überschreitet das Maximum (12)"},
        {"full stop", "Connection Closed Gracefully.", "Connection Closed Gracefully."},
        {"hyphen is below", "a-", "a-"},
        {"slash is above", "a/", "a/."},
        {"trailing space", "x ", "x "},
        {"line break at the end", "Socket Error # 10061\r\n", "Socket Error # 10061\r\n"},
        {"quote", "''x'' ist kein gültiges Datum", "''x'' ist kein gültiges Datum."},
        {"umlaut last", "Straße grün", "Straße grün."},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorBoxText(c.message), c.shown);
    }
}

TEST(ErrorBoxCaption, IsTheFileNameUpToItsFirstDotWithTheRestInLowerCase) {
    struct Case { QString path; QString caption; };
    // Only the last path component counts. Its first letter stays as it is and the rest is
    // lowered, also beyond ASCII; a name that begins with its dot leaves nothing.
    const std::vector<Case> cases{
        {"/opt/zelminor/zelminor", "zelminor"},
        {"C:/Programme/Zelminor.exe", "Zelminor"},
        {"/x/ZELMINOR.EXE", "Zelminor"},
        {"/x/my.app.bin", "my"},
        {"/x/ÄBC", "Äbc"},
        {"/x/.hidden", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(errorBoxCaption(c.path), c.caption);
    }
}

TEST(ErrorGuard, PresentsWhatACommandThrowsAndGoesOn) {
    struct Shown { QString caption, text; };
    std::vector<Shown> shown;
    const ErrorGuard guard([&](QWidget*, const QString& caption, const QString& text, const QString&) { shown.push_back({caption, text}); },
                           "Zelminor");
    struct Case { const char* name; std::function<void()> command; QString text; };
    // std::bad_alloc derives from std::exception, yet it must get its own text instead of what();
    // the bare int has no base class to catch it by.
    const std::vector<Case> cases{
        {"program error", [] { throw fileOpenError("/x/a.csv", "Datei nicht gefunden"); },
         "Datei /x/a.csv kann nicht geöffnet werden. Datei nicht gefunden."},
        {"standard exception", [] { throw std::runtime_error("kaputt"); }, "kaputt."},
        {"out of memory", [] { throw std::bad_alloc(); }, "Zu wenig Arbeitsspeicher."},
        {"anything else", [] { throw 42; }, "Unbekannter Fehler."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        guard.run(nullptr, c.command);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, "Zelminor");
        EXPECT_EQ(shown[0].text, c.text);
    }
    shown.clear();
    guard.run(nullptr, [] { throw Cancelled(); });
    EXPECT_TRUE(shown.empty()) << "a cancel is what the user asked for";
    bool ran = false;
    guard.run(nullptr, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(shown.empty());
}

}  // namespace
}  // namespace zelminor::test

namespace zelminor::test {
namespace {

// A server's reason phrase or a report cell can end up in the message: the
// box must show it as it is, not as markup.
TEST(CriticalBox, ShowsTheMessageAsPlainText) {
    // The start values differ from the expected ones, so a box that was never seen fails all three
    // checks.
    QString shownText;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer poll;
    int waited = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box) {
            shownText = box->text();
            format = box->textFormat();
            icon = box->icon();
            box->accept();
        } else if (++waited > 500) {
            // On the 501st tick without a message box, after about five seconds, closing the
            // windows lets a modal one end its loop; the checks below then fail instead of waiting
            // forever.
            for (QWidget* w : QApplication::topLevelWidgets()) w->close();  // never hang the suite
        }
    });
    poll.start(10);
    showCriticalBox(nullptr, "zelminor", "HTTP/1.1 500 <b>fett</b>.");
    EXPECT_EQ(shownText, "HTTP/1.1 500 <b>fett</b>.");
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(icon, QMessageBox::Critical);
}

}  // namespace
}  // namespace zelminor::test

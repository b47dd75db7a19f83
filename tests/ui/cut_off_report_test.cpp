// SPDX-License-Identifier: GPL-3.0-or-later
// A report whose connection breaks off in the middle (the demo service's
// "abbruch"): the box keeps its caption and message and gets its advice.
#include <QPushButton>
#include <QRadioButton>

#include "report/Network.h"
#include "tests/ui/FormFixture.h"

namespace zelminor::test {
namespace {

// Runs one complete Superclix download and then one that delivers only half the body, and checks
// that the second is reported in the box while the first one's CSV file stays the same byte for
// byte. The order matters: the first run writes the file the second must leave alone.
class CutOffReportTest : public FormTest {};

TEST_F(CutOffReportTest, TheBoxSaysTheConnectionBrokeOffAndThePreviousReportStays) {
    click(form->superclixstat);
    server.enqueue(httpAnswer(200, "OK", kReport));
    click(form->Button49);
    ASSERT_TRUE(shown.empty()) << shown[0].text.toStdString();
    const std::string previous = readBytes(appDir / networkInfo(Network::Superclix).csvFile);

    const std::string half = kReport.substr(0, kReport.size() / 2);
    // Content-Length announces the whole report while only the first half follows, so the client
    // can tell the cut from a finished answer; the expected message quotes both sizes.
    server.enqueue({"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kReport.size()) + "\r\n\r\n" + half, true});
    click(form->Button49);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "ui_tests");
    EXPECT_EQ(shown[0].text.toStdString(), "Die Verbindung wurde getrennt, bevor der Bericht vollständig war (" +
                                               std::to_string(half.size()) + " von " + std::to_string(kReport.size()) +
                                               " Bytes).");
    EXPECT_EQ(shown[0].advice, "Die Verbindung ist mitten in der Übertragung abgebrochen; der vorige Bericht bleibt "
                               "erhalten. Bitte noch einmal versuchen.");
    EXPECT_EQ(readBytes(appDir / networkInfo(Network::Superclix).csvFile), previous) << "as the advice says";
}

}  // namespace
}  // namespace zelminor::test

// SPDX-License-Identifier: GPL-3.0-or-later
// The "Auswertung" tab after a run: its key figures and its chart's series.
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedBarSeries>

#include "tests/ui/FormFixture.h"
#include "ui/AnalysisTab.h"

namespace zelminor::test {
namespace {

class AnalysisTabTest : public FormTest {};

TEST_F(AnalysisTabTest, ShowsTheDownloadsPeriodWithItsFiguresAndChart) {
    AnalysisTab& tab = *form->TabSheet4;
    form->PageControl1->setCurrentIndex(3);  // its figures are made when it shows
    EXPECT_FALSE(tab.empty->isHidden()) << "nothing yet";
    EXPECT_EQ(tab.empty->text(), "Noch keine Daten für diesen Zeitraum – laden Sie einen Bericht herunter.");
    server.enqueue(httpAnswer(200, "OK", kReport));
    type(form->Edit56, "2013-06-01");
    type(form->Edit57, "2013-06-30");
    click(form->superclixstat);
    click(form->Button49);
    ASSERT_TRUE(shown.empty()) << shown[0].text.toStdString();

    EXPECT_EQ(form->PageControl1->tabText(3), "Auswertung");
    form->PageControl1->setCurrentIndex(0);
    tab.refresh(appDir / "reporting" / "history.sqlite", "superclix");
    EXPECT_EQ(tab.analysis().current.transactions, 2) << "hidden, the tab keeps what it showed";
    form->PageControl1->setCurrentIndex(3);
    EXPECT_EQ(tab.period->currentText(), "Zeitraum der Datumsfelder");
    EXPECT_EQ(tab.granularity->currentText(), "Tag");
    EXPECT_TRUE(tab.empty->isHidden());
    const Analysis& a = tab.analysis();
    EXPECT_EQ(a.current.commission, 1625);
    EXPECT_EQ(a.current.approved, 375);
    EXPECT_EQ(a.current.open, 1250);
    EXPECT_EQ(a.current.transactions, 2);
    EXPECT_TRUE(tab.figures->text().contains("16,25 €")) << tab.figures->text().toStdString();
    EXPECT_TRUE(tab.figures->text().contains("Stornoquote"));

    // 30 days as bars by status and the revenue as a line, in euros.
    const auto series = tab.chart->chart()->series();
    ASSERT_EQ(series.size(), 2);
    auto* bars = qobject_cast<QStackedBarSeries*>(series[0]);
    auto* line = qobject_cast<QLineSeries*>(series[1]);
    ASSERT_TRUE(bars && line);
    const auto sets = bars->barSets();
    ASSERT_EQ(sets.size(), 3);
    EXPECT_EQ(sets[0]->label(), "freigegeben");
    EXPECT_EQ(sets[0]->count(), 30);
    EXPECT_DOUBLE_EQ(sets[1]->at(0), 12.5);  // offen on 1 June
    EXPECT_DOUBLE_EQ(sets[0]->at(1), 3.75);  // freigegeben on 2 June
    EXPECT_DOUBLE_EQ(line->at(0).y(), 125.0);
    EXPECT_DOUBLE_EQ(line->at(1).y(), 37.5);

    // Another granularity, chosen by the user, stays.
    tab.granularity->setCurrentIndex(2);
    emit tab.granularity->activated(2);
    EXPECT_EQ(tab.analysis().buckets.size(), 1u);
    EXPECT_EQ(tab.analysis().buckets[0].label, "06/2013");

    // The chart as a picture.
    const auto png = appDir / "diagramm.png";
    tab.saveChartTo(QString::fromStdString(png.string()));
    EXPECT_EQ(readBytes(png).substr(1, 3), "PNG");
    const auto svg = appDir / "diagramm.svg";
    tab.saveChartTo(QString::fromStdString(svg.string()));
    EXPECT_NE(readBytes(svg).find("<svg"), std::string::npos);
}

// After a download the tab shows that download's account, until the user
// picks one; the one picked then stays.
TEST_F(AnalysisTabTest, ShowsTheLastAccountUntilTheUserChoosesOne) {
    AnalysisTab& tab = *form->TabSheet4;
    form->PageControl1->setCurrentIndex(3);
    type(form->Edit56, "2013-06-01");
    type(form->Edit57, "2013-06-30");
    click(form->superclixstat);
    for (const char* user : {"anna", "bert"}) {
        type(form->Edit54, user);
        server.enqueue(httpAnswer(200, "OK", kReport));
        click(form->Button49);
        ASSERT_TRUE(shown.empty()) << shown[0].text.toStdString();
        EXPECT_EQ(tab.account->currentText().toStdString(), user);
    }
    tab.account->setCurrentIndex(tab.account->findText("anna"));
    emit tab.account->activated(tab.account->currentIndex());
    server.enqueue(httpAnswer(200, "OK", kReport));
    click(form->Button49);
    EXPECT_EQ(tab.account->currentText(), "anna");
}

}  // namespace
}  // namespace zelminor::test

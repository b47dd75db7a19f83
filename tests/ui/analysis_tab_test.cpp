// SPDX-License-Identifier: GPL-3.0-or-later
// The "Auswertung" tab after a run: its key figures and its chart's series.
#include <QBarSet>
#include <QCategoryAxis>
#include <QImage>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedBarSeries>
#include <QTableView>
#include <QTreeWidget>

#include <cstdlib>
#include <regex>

#include "history/store/HistoryStore.h"
#include "tests/support/SqliteShell.h"
#include "tests/ui/FormFixture.h"
#include "ui/AnalysisTab.h"
#include "ui/ChangesTab.h"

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

class AnalysisFiguresTest : public AnalysisTabTest {
protected:
    void SetUp() override {
        AnalysisTabTest::SetUp();
        form->PageControl1->setCurrentIndex(3);
        type(form->Edit56, "2013-06-01");
        type(form->Edit57, "2013-06-30");
        click(form->superclixstat);
    }
    void download(const std::string& report) {
        server.enqueue(httpAnswer(200, "OK", report));
        click(form->Button49);
        ASSERT_TRUE(shown.empty()) << shown[0].text.toStdString();
    }
    // The key figures' row as its cells' texts, "|" between them.
    std::string figureRow(const std::string& name) const {
        const std::string html = form->TabSheet4->figures->text().toStdString();
        const std::size_t at = html.find("<td>" + name + "</td>");
        if (at == std::string::npos) return "(no row " + name + ")";
        const std::string row = html.substr(at, html.find("</tr>", at) - at);
        std::string cells;
        static const std::regex cell("<td[^>]*>([^<]*)</td>");
        for (auto i = std::sregex_iterator(row.begin(), row.end(), cell); i != std::sregex_iterator(); ++i)
            cells += (cells.empty() ? "" : "|") + (*i)[1].str();
        return cells;
    }
    QStringList axisLabels(Qt::Alignment side) const {
        for (QAbstractAxis* axis : form->TabSheet4->chart->chart()->axes(Qt::Vertical))
            if (axis->alignment() == side)
                if (auto* c = qobject_cast<QCategoryAxis*>(axis)) return c->categoriesLabels();
        return {"(no labelled axis)"};
    }
};

// Counts of thousands grouped, the cancel rate of nothing a dash, the
// chart's axes at round euros.
TEST_F(AnalysisFiguresTest, FiguresReadAtAGlance) {
    std::string report = kReport;
    for (int i = 0; i < 1234; ++i) report += "2" + std::to_string(10000 + i) + ";offen;2013-06-03;10:15;1,00;10,00;Kaffee;18;;;;;\r\n";
    download(report);
    AnalysisTab& tab = *form->TabSheet4;
    EXPECT_EQ(figureRow("Transaktionen"), "Transaktionen|1.236|0|+1.236");
    EXPECT_EQ(figureRow("Stornoquote"), "Stornoquote|0,0 %|–|") << "the previous period had no commission";
    const QAbstractItemModel* programs = tab.programs->model();
    QStringList counts;
    for (int r = 0; r < programs->rowCount(); ++r) counts << programs->index(r, 1).data().toString();
    EXPECT_EQ(counts, QStringList({"1.235", "1"}));
    EXPECT_TRUE(tab.ages->text().startsWith("Offene Provisionen nach Alter am Ende des Zeitraums (alle bis dahin "
                                            "datierten, auch von vor dem Zeitraum):  0–30 Tage: 1.235 (1.246,50 €)"))
        << tab.ages->text().toStdString();
    // 1 246,50 € open on 3 June, 12 340 € revenue that day.
    EXPECT_EQ(axisLabels(Qt::AlignLeft), QStringList({"0 €", "500 €", "1.000 €", "1.500 €"}));
    EXPECT_EQ(axisLabels(Qt::AlignRight), QStringList({"0 €", "5.000 €", "10.000 €", "15.000 €"}));

    // A period without a transaction: no share to take.
    type(form->Edit56, "2014-01-01");
    type(form->Edit57, "2014-01-31");
    tab.refresh(appDir / kHistoryFile, "superclix");
    EXPECT_EQ(figureRow("Stornoquote"), "Stornoquote|–|–|");
    EXPECT_EQ(axisLabels(Qt::AlignLeft), QStringList({"0 €", "0,25 €", "0,50 €", "0,75 €", "1,00 €"}));
}

// The chart saved as SVG draws as its PNG does: the same size, and the
// legend, labels and bars where the window has them.
TEST_F(AnalysisFiguresTest, TheSvgRendersLikeThePng) {
    download(kReport);
    AnalysisTab& tab = *form->TabSheet4;
    tab.chart->resize(640, 400);
    const auto png = appDir / "diagramm.png", svg = appDir / "diagramm.svg", drawn = appDir / "svg.png";
    tab.saveChartTo(QString::fromStdString(png.string()));
    tab.saveChartTo(QString::fromStdString(svg.string()));
    const std::string text = readBytes(svg);
    std::smatch size;
    ASSERT_TRUE(std::regex_search(text, size, std::regex("width=\"([0-9.]+)mm\" height=\"([0-9.]+)mm\"\\s+viewBox=\"0 0 ([0-9]+) ([0-9]+)\"")));
    // Millimetres at 96 dots an inch, the unit SVG readers take for a pixel
    // (read with a full stop, whatever the C library's locale says).
    const auto number = [&](int i) { return QString::fromStdString(size[i]).toDouble(); };
    EXPECT_NEAR(number(1) / 25.4 * 96, number(3), 1.0);
    EXPECT_NEAR(number(2) / 25.4 * 96, number(4), 1.0);

    const std::string command = "rsvg-convert -o " + shellQuoted(drawn.string()) + " " + shellQuoted(svg.string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    QImage fromSvg(QString::fromStdString(drawn.string())), fromPng(QString::fromStdString(png.string()));
    ASSERT_EQ(fromSvg.size(), fromPng.size());
    fromSvg = fromSvg.convertToFormat(QImage::Format_ARGB32);
    fromPng = fromPng.convertToFormat(QImage::Format_ARGB32);
    // Where the SVG has drawn anything, the picture agrees with the PNG's
    // but for the edges of letters and lines, drawn by another renderer
    // (and in another font: fontconfig does not know the window's Tahoma);
    // 1.4 % of the pixels differ here.
    long drawnPixels = 0, differing = 0;
    for (int y = 0; y < fromSvg.height(); ++y)
        for (int x = 0; x < fromSvg.width(); ++x) {
            const QRgb a = fromSvg.pixel(x, y), b = fromPng.pixel(x, y);
            if (qAlpha(a) < 250) continue;
            ++drawnPixels;
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 90)
                ++differing;
        }
    EXPECT_GT(drawnPixels, 640 * 400 / 2);
    EXPECT_LT(differing, drawnPixels / 25) << differing << " of " << drawnPixels << " pixels differ";
}

// Another program that only reads the history (the sqlite3 shell) is no
// download: the tabs keep what the user chose. A download by another
// program is read, and the choices stay too.
TEST_F(AnalysisFiguresTest, ReadingTheHistoryElsewhereKeepsTheUsersChoices) {
    for (const char* user : {"anna", "bert"}) {
        type(form->Edit54, user);
        download(kReport);
    }
    AnalysisTab& tab = *form->TabSheet4;
    ChangesTab& changes = *form->TabSheet3;
    tab.account->setCurrentIndex(0);
    emit tab.account->activated(0);
    tab.period->setCurrentIndex(6);
    tab.granularity->setCurrentIndex(1);
    emit tab.granularity->activated(1);
    changes.downloads->setCurrentItem(changes.downloads->topLevelItem(1));
    const auto expectChoicesKept = [&] {
        EXPECT_EQ(tab.account->currentText(), "alle Konten");
        EXPECT_EQ(tab.period->currentText(), "Gesamter Verlauf");
        EXPECT_EQ(tab.granularity->currentText(), "Woche");
        EXPECT_EQ(tab.network->currentText(), "Superclix");
        EXPECT_EQ(tab.analysis().current.transactions, 4) << "both accounts";
    };
    form->watchHistory();

    const auto file = appDir / kHistoryFile;
    {
        OpenSqliteShell reader(file, "SELECT count(*) FROM downloads;");
        ASSERT_TRUE(reader.started());
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(file.string() + "-wal"); }, 3000))
            << "the shell has the history open";
        form->watchHistory();
        reader.close();
        form->watchHistory();
    }
    expectChoicesKept();
    EXPECT_EQ(changes.downloads->currentItem(), changes.downloads->topLevelItem(1)) << "the download picked stays";

    // A download by another program: both tabs read it.
    {
        FormOptions options;
        options.appDir = appDir.path() / "";
        options.settings.superclixBaseUrl = server.baseUrl();
        options.keyFolder = keys.path();
        options.presenter = [this](QWidget*, const QString& caption, const QString& text, const QString& advice) {
            shown.push_back({caption, text, advice});
        };
        TForm1 other(std::move(options));
        other.Edit54->setText("carla");
        other.Edit56->setText("2013-06-01");
        other.Edit57->setText("2013-06-30");
        other.superclixstat->setChecked(true);
        other.Edit54->setText("carla");
        server.enqueue(httpAnswer(200, "OK", kReport));
        other.Button49Click();
        ASSERT_TRUE(shown.empty()) << shown[0].text.toStdString();
    }
    form->watchHistory();
    EXPECT_EQ(changes.downloads->topLevelItemCount(), 3);
    EXPECT_EQ(tab.account->count(), 4) << "alle Konten, anna, bert, carla";
    EXPECT_EQ(tab.account->currentText(), "alle Konten");
    EXPECT_EQ(tab.period->currentText(), "Gesamter Verlauf");
    EXPECT_EQ(tab.granularity->currentText(), "Woche");
    EXPECT_EQ(tab.analysis().current.transactions, 6) << "the new download's rows count";
}

}  // namespace
}  // namespace zelminor::test
